// The HTML export of any record the reader takes has no element the record put there: with
// every '<' in the record's text made into another character, the page has as many tags.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "record/record_export.h"
#include "record_fuzz_check.h"

namespace {
// Each '<' of every string (names and values) as "\x01"; false when the text has "\x01"
// already, where the two could no longer be told apart.
bool replaceMarkup(record::Json& v) {
    auto swap = [](std::string s, bool& clash) {
        if (s.find('\x01') != std::string::npos) clash = true;
        std::replace(s.begin(), s.end(), '<', '\x01');
        return s;
    };
    bool clash = false;
    if (v.is_string()) {
        v = swap(v.get<std::string>(), clash);
    } else if (v.is_array()) {
        for (auto& item : v)
            if (!replaceMarkup(item)) clash = true;
    } else if (v.is_object()) {
        record::Json out = record::Json::object();
        for (auto& [k, m] : v.items()) {
            record::Json value = m;
            if (!replaceMarkup(value)) clash = true;
            out[swap(k, clash)] = std::move(value);
        }
        v = std::move(out);
    }
    return !clash;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    auto rec = fuzzRecord(data, size);
    if (!rec) return 0;
    record::LoadedRecord plain = *rec;
    bool clean = replaceMarkup(plain.header);
    for (auto& t : plain.tests) clean = replaceMarkup(t) && clean;
    if (plain.closing) clean = replaceMarkup(*plain.closing) && clean;
    const std::string html = record::htmlReport({*rec});
    if (!clean) return 0;
    const std::string reference = record::htmlReport({plain});
    if (std::count(html.begin(), html.end(), '<') !=
        std::count(reference.begin(), reference.end(), '<'))
        fuzzFail("the record's text made an element", html);
    return 0;
}
