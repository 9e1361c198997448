#include "record/record_export.h"

#include <cstdio>

namespace record {

namespace {

// Text for XML and HTML: markup characters escaped, and bytes XML 1.0 cannot carry (control
// characters other than tab and line ends) left out.
std::string escapeMarkup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    break;
                out += c;
        }
    }
    return out;
}

// Attribute values keep their line breaks only as character references.
std::string escapeAttribute(std::string_view text) {
    std::string out;
    for (char c : escapeMarkup(text)) {
        if (c == '\n')
            out += "&#10;";
        else if (c == '\r')
            out += "&#13;";
        else if (c == '\t')
            out += "&#9;";
        else
            out += c;
    }
    return out;
}

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
}

std::string integer(double v) { return std::to_string(static_cast<long long>(v)); }

std::string hexOf(const JsonValue& test) {
    std::string hex = test.text("resultHex");
    if (!hex.empty()) return hex;
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X",
                  static_cast<uint32_t>(static_cast<int64_t>(test.number("result"))));
    return text;
}

double totalSeconds(const LoadedRecord& r) {
    if (r.closing) return r.closing->number("elapsedSeconds");
    double sum = 0;
    for (const auto& t : r.tests) sum += t.number("seconds");
    return sum;
}

int failures(const LoadedRecord& r) {
    int n = 0;
    for (const auto& t : r.tests)
        if (t.number("result") != 0) ++n;
    return n;
}

// The parameters as flat name=value pairs ("TargetMemoryParams.size" = "1024").
void flatten(const JsonValue& v, const std::string& prefix,
             std::vector<std::pair<std::string, std::string>>& out) {
    switch (v.kind()) {
        case JsonValue::Kind::Object:
            for (const auto& [k, m] : v.members())
                flatten(m, prefix.empty() ? k : prefix + "." + k, out);
            break;
        case JsonValue::Kind::Array:
            for (std::size_t i = 0; i < v.items().size(); ++i)
                flatten(v.items()[i], prefix + "[" + std::to_string(i) + "]", out);
            break;
        case JsonValue::Kind::String:
            out.emplace_back(prefix, v.string());
            break;
        case JsonValue::Kind::Number: {
            double n = v.number();
            out.emplace_back(prefix, n == static_cast<double>(static_cast<long long>(n))
                                         ? integer(n)
                                         : seconds(n));
            break;
        }
        case JsonValue::Kind::Bool:
            out.emplace_back(prefix, v.boolean() ? "true" : "false");
            break;
        case JsonValue::Kind::Null:
            out.emplace_back(prefix, "");
            break;
    }
}

std::vector<std::pair<std::string, std::string>> identityOf(const LoadedRecord& r) {
    const JsonValue& h = r.header;
    std::string runList;
    if (const JsonValue* list = h.find("runList"))
        for (const auto& item : list->items())
            runList += (runList.empty() ? "" : ", ") + item.string();
    const JsonValue* dsp = h.find("dspFile");
    return {
        {"serial", h.text("serial")},
        {"operator", h.text("operator")},
        {"station", h.text("station")},
        {"boardId", integer(h.number("boardId"))},
        {"host", h.text("host")},
        {"boardLibrary", h.text("boardLibrary")},
        {"programVersion", h.text("programVersion")},
        {"startTime", h.text("startTime")},
        {"runList", runList},
        {"count", h.text("count")},
        {"policy", h.text("policy")},
        {"dspFile", dsp ? dsp->text("path") : ""},
        {"dspFileSha256", dsp ? dsp->text("sha256") : ""},
        {"verdict", r.verdictText()},
    };
}

std::string suiteName(const LoadedRecord& r) {
    std::string name = "ZorvaneTP board " + integer(r.header.number("boardId"));
    if (!r.header.text("serial").empty()) name += " " + r.header.text("serial");
    return name + " " + r.header.text("startTime");
}

// JUnit wants a time stamp without zone or fraction.
std::string junitTimestamp(const std::string& iso) {
    return iso.size() >= 19 ? iso.substr(0, 19) : "1970-01-01T00:00:00";
}

std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::optional<ExportFormat> exportFormatNamed(std::string_view name) {
    if (name == "junit") return ExportFormat::JUnit;
    if (name == "csv") return ExportFormat::Csv;
    if (name == "html") return ExportFormat::Html;
    return std::nullopt;
}

std::string junitXml(const std::vector<LoadedRecord>& records) {
    int tests = 0, failed = 0, errors = 0;
    double time = 0;
    for (const auto& r : records) {
        tests += static_cast<int>(r.tests.size()) + (r.interrupted() ? 1 : 0);
        failed += failures(r);
        errors += r.interrupted() ? 1 : 0;
        time += totalSeconds(r);
    }
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<testsuites name=\"ZorvaneTP\" tests=\"" + std::to_string(tests) + "\" failures=\"" +
         std::to_string(failed) + "\" errors=\"" + std::to_string(errors) + "\" time=\"" +
         seconds(time) + "\">\n";
    int id = 0;
    for (const auto& r : records) {
        int rTests = static_cast<int>(r.tests.size()) + (r.interrupted() ? 1 : 0);
        x += "  <testsuite name=\"" + escapeAttribute(suiteName(r)) +
             "\" package=\"ZorvaneTP\" id=\"" + std::to_string(id++) + "\" tests=\"" +
             std::to_string(rTests) + "\" failures=\"" + std::to_string(failures(r)) +
             "\" errors=\"" + (r.interrupted() ? "1" : "0") + "\" skipped=\"0\" time=\"" +
             seconds(totalSeconds(r)) + "\" timestamp=\"" +
             junitTimestamp(r.header.text("startTime")) + "\" hostname=\"" +
             escapeAttribute(r.header.text("host").empty() ? "localhost" : r.header.text("host")) +
             "\">\n";
        x += "    <properties>\n";
        auto property = [&](const std::string& name, const std::string& value) {
            x += "      <property name=\"" + escapeAttribute(name) + "\" value=\"" +
                 escapeAttribute(value) + "\"/>\n";
        };
        for (const auto& [k, v] : identityOf(r)) property(k, v);
        std::vector<std::pair<std::string, std::string>> params;
        if (const JsonValue* p = r.header.find("parameters")) flatten(*p, "", params);
        for (const auto& [k, v] : params) property("parameters." + k, v);
        x += "    </properties>\n";
        std::string allLog;
        for (const auto& t : r.tests) {
            std::string name = t.text("name");
            x += "    <testcase name=\"" + escapeAttribute(name) + " (pass " +
                 integer(t.number("pass")) + ")\" classname=\"ZorvaneTP." +
                 integer(t.number("index")) + "\" time=\"" + seconds(t.number("seconds")) + "\"";
            std::string log = t.text("log");
            allLog += log;
            if (t.number("result") != 0) {
                std::string code = hexOf(t) + " (" + integer(t.number("result")) + ")";
                x += ">\n      <failure message=\"" + escapeAttribute("result " + code) +
                     "\" type=\"" + escapeAttribute(hexOf(t)) + "\">" + escapeMarkup(log) +
                     "</failure>\n    </testcase>\n";
            } else {
                x += "/>\n";
            }
        }
        if (r.interrupted()) {
            x += "    <testcase name=\"interrupted\" classname=\"ZorvaneTP.run\" time=\"0.000\">\n"
                 "      <error message=\"the run ended without its closing line\" "
                 "type=\"interrupted\"/>\n    </testcase>\n";
        }
        x += "    <system-out>" + escapeMarkup(allLog) + "</system-out>\n";
        x += "    <system-err></system-err>\n";
        x += "  </testsuite>\n";
    }
    x += "</testsuites>\n";
    return x;
}

const std::vector<std::string> kCsvColumns = {
    "record", "run start", "board ID",   "serial",  "operator",   "station", "pass",        "index",
    "name",   "result",    "result hex", "verdict", "test start", "seconds", "run verdict", "log"};

std::string csvText(const std::vector<LoadedRecord>& records) {
    std::string out = "\xEF\xBB\xBF";  // so a spreadsheet reads the Japanese text as UTF-8
    auto row = [&](const std::vector<std::string>& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i) out += ',';
            out += csvField(fields[i]);
        }
        out += "\r\n";
    };
    row(kCsvColumns);
    for (const auto& r : records) {
        std::string file = r.path.substr(r.path.find_last_of('/') + 1);
        for (const auto& t : r.tests)
            row({file, r.header.text("startTime"), integer(r.header.number("boardId")),
                 r.header.text("serial"), r.header.text("operator"), r.header.text("station"),
                 integer(t.number("pass")), integer(t.number("index")), t.text("name"),
                 integer(t.number("result")), hexOf(t), t.text("verdict"), t.text("startTime"),
                 seconds(t.number("seconds")), r.verdictText(), t.text("log")});
    }
    return out;
}

std::string htmlReport(const std::vector<LoadedRecord>& records) {
    std::string h =
        "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>ZorvaneTP 実行記録</title>\n<style>\n"
        "body{font-family:'IPAGothic','IPAPGothic',sans-serif;margin:1.5em;color:#000}\n"
        "table{border-collapse:collapse;margin:0.5em 0 1em}\n"
        "th,td{border:1px solid #999;padding:2px 8px;text-align:left;vertical-align:top}\n"
        "th{background:#eee}\n"
        ".status{font-weight:bold;text-align:center;font-size:130%;padding:4px 16px;"
        "border:1px solid #999;display:inline-block}\n"
        ".black{color:#000}.red{color:#f00}\n"
        "pre{background:#f7f7f7;border:1px solid #ddd;padding:4px;white-space:pre-wrap}\n"
        "</style>\n</head>\n<body>\n<h1>ZorvaneTP 実行記録</h1>\n";
    for (const auto& r : records) {
        std::string colour =
            r.closing && r.closing->text("statusColour") == "black" ? "black" : "red";
        h += "<section class=\"run\">\n<h2>" + escapeMarkup(suiteName(r)) + "</h2>\n";
        h += "<div class=\"status " + colour + "\">" + escapeMarkup(r.verdictText()) + "</div>\n";
        h += "<table class=\"identity\">\n";
        for (const auto& [k, v] : identityOf(r))
            h += "<tr><th>" + escapeMarkup(k) + "</th><td>" + escapeMarkup(v) + "</td></tr>\n";
        if (r.closing) {
            h += "<tr><th>endTime</th><td>" + escapeMarkup(r.closing->text("endTime")) +
                 "</td></tr>\n<tr><th>elapsedSeconds</th><td>" +
                 seconds(r.closing->number("elapsedSeconds")) + "</td></tr>\n";
        }
        h += "</table>\n<table class=\"verdicts\">\n<tr><th>pass</th><th>index</th><th>name</th>"
             "<th>result</th><th>verdict</th><th>seconds</th></tr>\n";
        for (const auto& t : r.tests) {
            bool ok = t.number("result") == 0;
            h += std::string("<tr class=\"") + (ok ? "black" : "red") + "\"><td>" +
                 integer(t.number("pass")) + "</td><td>" + integer(t.number("index")) +
                 "</td><td>" + escapeMarkup(t.text("name")) + "</td><td>" + hexOf(t) + "</td><td>" +
                 escapeMarkup(t.text("verdict")) + "</td><td>" + seconds(t.number("seconds")) +
                 "</td></tr>\n";
        }
        h += "</table>\n<details><summary>parameters</summary>\n<table class=\"parameters\">\n";
        std::vector<std::pair<std::string, std::string>> params;
        if (const JsonValue* p = r.header.find("parameters")) flatten(*p, "", params);
        for (const auto& [k, v] : params)
            h += "<tr><th>" + escapeMarkup(k) + "</th><td>" + escapeMarkup(v) + "</td></tr>\n";
        h += "</table>\n</details>\n";
        for (const auto& t : r.tests) {
            h += "<h3>" + escapeMarkup(t.text("name")) + " (pass " + integer(t.number("pass")) +
                 ")</h3>\n<pre>" + escapeMarkup(t.text("log")) + "</pre>\n";
        }
        h += "</section>\n";
    }
    h += "</body>\n</html>\n";
    return h;
}

std::string exportRecords(ExportFormat format, const std::vector<LoadedRecord>& records) {
    switch (format) {
        case ExportFormat::JUnit:
            return junitXml(records);
        case ExportFormat::Csv:
            return csvText(records);
        case ExportFormat::Html:
            return htmlReport(records);
    }
    return {};
}

}  // namespace record
