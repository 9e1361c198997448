/*
 * Finds the password inside a connection string, blanks it out for display, and picks the database
 * a command talks to. Both masking functions start from passwords(), which sends the string to the
 * URI or the keyword scanner and gets back character ranges into the unchanged conninfo.
 * maskPassword overwrites those ranges, while maskedError cuts the secrets out by them and
 * searches a message for each. chooseDatabase stands apart and shares no state with the rest.
 */
#include "fleet/conninfo.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/ini_profile.h"

namespace fleet {
namespace {

// Half open: end is one past the last character. A quoted value's range takes in its quotes.
struct Span {
    std::size_t begin, end;  // the password's characters in the conninfo
};

bool isUri(const std::string& s) {
    return s.rfind("postgresql://", 0) == 0 || s.rfind("postgres://", 0) == 0;
}

// Where passwords stand in a keyword=value conninfo: values are bare words or single-quoted
// with backslash escapes.
std::vector<Span> keywordPasswords(const std::string& s) {
    std::vector<Span> spans;
    std::size_t i = 0, n = s.size();
    auto blank = [&](std::size_t k) { return std::isspace(static_cast<unsigned char>(s[k])); };
    while (i < n) {
        while (i < n && blank(i)) ++i;
        std::size_t keyStart = i;
        while (i < n && s[i] != '=' && !blank(i)) ++i;
        std::string key = s.substr(keyStart, i - keyStart);
        while (i < n && blank(i)) ++i;
        // A word without '=' ends the scan; the ranges found before it are still returned.
        if (i >= n || s[i] != '=') break;
        ++i;
        while (i < n && blank(i)) ++i;
        std::size_t valueStart = i;
        if (i < n && s[i] == '\'') {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // value.
            ++i;
            while (i < n && s[i] != '\'') i += (s[i] == '\\' && i + 1 < n) ? 2 : 1;
            if (i < n) ++i;
        } else {
            while (i < n && !blank(i)) i += (s[i] == '\\' && i + 1 < n) ? 2 : 1;
            // A password with a blank that was not quoted: the words up to the next
            // "key=" are the rest of it, as far as showing it goes.
            while (key == "password") {
                std::size_t k = i;
                while (k < n && blank(k)) ++k;
                std::size_t word = k;
                while (k < n && !blank(k) && s[k] != '=') ++k;
                std::size_t after = k;
                while (after < n && blank(after)) ++after;
                // In "password=my secret host=h" the value first ends at 11. "secret" has no '='
                // behind it and moves the end to 18; "host" has one and stops the loop, so the
                // range is 9 to 18.
                if (k == word || (after < n && s[after] == '=')) break;
                i = k;
            }
        }
        if (key == "password" && i > valueStart) spans.push_back({valueStart, i});
    }
    return spans;
}

std::vector<Span> uriPasswords(const std::string& s) {
    std::vector<Span> spans;
    std::size_t authority = s.find("://") + 3;
    std::size_t authorityEnd = s.find_first_of("/?", authority);
    if (authorityEnd == std::string::npos) authorityEnd = s.size();
    // The last '@' before the path splits off the host, so a raw '@' in the password stays inside
    // the range.
    std::size_t at = s.rfind('@', authorityEnd);
    if (at != std::string::npos && at >= authority) {
        std::size_t colon = s.find(':', authority);
        if (colon != std::string::npos && colon < at) spans.push_back({colon + 1, at});
    }
    std::size_t query = s.find('?', authority);
    while (query != std::string::npos && query < s.size()) {
        std::size_t start = query + 1;
        std::size_t end = s.find('&', start);
        if (end == std::string::npos) end = s.size();
        if (s.compare(start, 9, "password=") == 0 && end > start + 9)
            spans.push_back({start + 9, end});
        query = end < s.size() ? end : std::string::npos;
    }
    return spans;
}

std::vector<Span> passwords(const std::string& s) {
    return isUri(s) ? uriPasswords(s) : keywordPasswords(s);
}

std::string replaceSpans(const std::string& s, std::vector<Span> spans) {
    std::string out = s;
    // Back to front, because "****" may differ in length from what it replaces and would shift the
    // offsets of later ranges.
    for (auto it = spans.rbegin(); it != spans.rend(); ++it)
        out.replace(it->begin, it->end - it->begin, "****");
    return out;
}

}  // namespace

std::string maskPassword(const std::string& conninfo) {
    return replaceSpans(conninfo, passwords(conninfo));
}

std::string maskedError(const std::string& error, const std::string& conninfo) {
    std::string out = error;
    // libpq may quote the whole conninfo back in a syntax error.
    if (!conninfo.empty()) {
        // This goes before the single secrets: once one of them is masked, the quoted conninfo
        // would no longer match. Searching on from at + 1 ends the loop even when there is no
        // password and the replacement equals the original.
        for (std::size_t at = out.find(conninfo); at != std::string::npos;
             at = out.find(conninfo, at + 1))
            out.replace(at, conninfo.size(), maskPassword(conninfo));
    }
    for (const auto& span : passwords(conninfo)) {
        std::string secret = conninfo.substr(span.begin, span.end - span.begin);
        if (secret.size() >= 2 && secret.front() == '\'' && secret.back() == '\'')
            secret = secret.substr(1, secret.size() - 2);
        if (secret.empty()) continue;
        // The whole secret, and each word of one with blanks: libpq quotes words of it.
        std::vector<std::string> parts = {secret};
        std::size_t from = 0;
        while (secret.find(' ') != std::string::npos && from < secret.size()) {
            std::size_t end = secret.find(' ', from);
            if (end == std::string::npos) end = secret.size();
            // "my long pass" gives the whole secret, "long" and "pass". The whole comes first, so
            // it is masked in one piece where it appears unbroken.
            if (end - from >= 3) parts.push_back(secret.substr(from, end - from));
            from = end + 1;
        }
        // The search resumes behind the four asterisks just written; a secret of asterisks would
        // otherwise match its own mask forever.
        for (const auto& part : parts)
            for (std::size_t at = out.find(part); at != std::string::npos;
                 at = out.find(part, at + 4))
                out.replace(at, part.size(), "****");
    }
    return out;
}

ChosenDatabase chooseDatabase(const std::string& dbOption, bool dbGiven,
                              const std::string& configPath) {
    // An option that was given wins even when it is empty.
    if (dbGiven) return {dbOption, true};
    if (!configPath.empty()) {
        // An empty CONNINFO= still means a database: the one the PG* variables name.
        const char* absent = "\x01";
        std::string fromFile =
            platform::readProfileString(configPath, "DATABASE", "CONNINFO", absent, 4096);
        if (fromFile != absent) return {fromFile, true};
    }
    // The conninfo stays empty since libpq reads these variables itself; they only decide
    // configured. A variable set to nothing counts as unset.
    for (const char* name : {"PGHOST", "PGSERVICE", "PGDATABASE"})
        if (const char* value = std::getenv(name); value && *value) return {"", true};
    return {"", false};
}

}  // namespace fleet
