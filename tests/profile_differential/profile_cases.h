#pragma once
// The driver shared by the two programs of the profile differential test: the oracle, built
// for Windows and calling the platform's profile API, and the probe, calling our own code.
// Both read the same list of cases and print one line per operation, so the two outputs can
// be compared line by line.
//
// cases.txt holds blocks:
//   case NAME SOURCE        start a case: copy corpus/SOURCE ("-": no file) to WORK/NAME.ini
//   int SECTION KEY DEFAULT integer read
//   str SECTION KEY [SIZE]  string read into a buffer of SIZE bytes (256 when left out)
//   write SECTION KEY VALUE write one key (VALUE is the rest of the line, may be empty)
//   readonly                make the work file read-only
// Fields are separated by one blank; in a field "\s" is a blank, "\xHH" a byte, "\\" a
// backslash, "\r" "\n" "\t" as usual, and "\0" alone an empty field. Texts are UTF-8.
// Lines starting with '#' and empty lines are skipped.
//
// The reread pass runs, for each case that writes, only the reads after its last write on
// the file the run left in WORK, without copying: it shows how another implementation reads
// the files this one wrote.
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace profile_cases {

class Calls {
  public:
    virtual ~Calls() = default;
    virtual uint32_t readInt(const std::string& path, const std::string& section,
                             const std::string& key, uint32_t defaultValue) = 0;
    // The value as UTF-8 text; bytes the implementation returned that are no text of its
    // encoding show as "<invalid HEX>".
    virtual std::string readString(const std::string& path, const std::string& section,
                                   const std::string& key, unsigned size) = 0;
    virtual bool write(const std::string& path, const std::string& section, const std::string& key,
                       const std::string& value) = 0;
    virtual bool setReadOnly(const std::string& path) = 0;
    virtual bool copyFile(const std::string& from, const std::string& to) = 0;
    virtual void removeFile(const std::string& path) = 0;
    virtual std::string join(const std::string& dir, const std::string& name) = 0;
};

inline std::string unescape(const std::string& field) {
    if (field == "\\0") return {};
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c != '\\' || i + 1 >= field.size()) {
            out += c;
            continue;
        }
        char e = field[++i];
        switch (e) {
            case 's':
                out += ' ';
                break;
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'x':
                if (i + 2 < field.size() + 1) {
                    out += static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                }
                break;
            default:
                out += e;
                break;
        }
    }
    return out;
}

// Printable form of a text: control bytes and the backslash escaped, the rest as it is.
inline std::string shown(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

inline std::vector<std::string> fields(const std::string& line, std::size_t maxFields) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (out.size() + 1 < maxFields) {
        std::size_t blank = line.find(' ', pos);
        if (blank == std::string::npos) break;
        out.push_back(line.substr(pos, blank - pos));
        pos = blank + 1;
    }
    out.push_back(line.substr(pos));
    return out;
}

struct Op {
    std::string line;  // as written in cases.txt, for the output
    std::vector<std::string> f;
};
struct Case {
    std::string name, source;
    std::vector<Op> ops;
};

inline std::vector<Case> parseCases(const std::string& text) {
    std::vector<Case> cases;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("case ", 0) == 0) {
            auto f = fields(line, 3);
            cases.push_back({f[1], f.size() > 2 ? f[2] : "-", {}});
            continue;
        }
        if (cases.empty()) continue;
        std::size_t n = line.rfind("write ", 0) == 0 ? 4 : 5;
        cases.back().ops.push_back({line, fields(line, n)});
    }
    return cases;
}

inline std::string runOp(Calls& calls, const std::string& path, const Op& op) {
    const auto& f = op.f;
    auto arg = [&](std::size_t i) { return i < f.size() ? unescape(f[i]) : std::string(); };
    if (f[0] == "int")
        return std::to_string(
            calls.readInt(path, arg(1), arg(2), static_cast<uint32_t>(std::stoul(arg(3)))));
    if (f[0] == "str")
        return "\"" +
               calls.readString(path, arg(1), arg(2),
                                f.size() > 3 ? static_cast<unsigned>(std::stoul(arg(3))) : 256u) +
               "\"";
    if (f[0] == "write") return calls.write(path, arg(1), arg(2), arg(3)) ? "ok" : "failed";
    if (f[0] == "readonly") return calls.setReadOnly(path) ? "ok" : "failed";
    return "unknown operation";
}

// Runs every case; returns the output, one line "NAME#N OPERATION => RESULT" per operation.
inline std::string run(Calls& calls, const std::string& casesText, const std::string& corpusDir,
                       const std::string& workDir, bool reread) {
    std::string out;
    for (const Case& c : parseCases(casesText)) {
        std::string path = calls.join(workDir, c.name + ".ini");
        std::size_t first = 0;
        if (reread) {
            std::size_t lastWrite = c.ops.size();
            for (std::size_t i = 0; i < c.ops.size(); ++i)
                if (c.ops[i].f[0] == "write") lastWrite = i;
            if (lastWrite == c.ops.size()) continue;
            first = lastWrite + 1;
        } else {
            calls.removeFile(path);
            if (c.source != "-" && !calls.copyFile(calls.join(corpusDir, c.source), path))
                out += c.name + " cannot copy " + c.source + "\n";
        }
        for (std::size_t i = first; i < c.ops.size(); ++i) {
            if (reread && c.ops[i].f[0] != "int" && c.ops[i].f[0] != "str") continue;
            out += c.name + "#" + std::to_string(i + 1) + " " + shown(c.ops[i].line) + " => " +
                   shown(runOp(calls, path, c.ops[i])) + "\n";
        }
    }
    return out;
}

}  // namespace profile_cases
