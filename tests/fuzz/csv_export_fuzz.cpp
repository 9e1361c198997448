// The CSV export of any record the reader takes: every row has the header's number of fields
// (an RFC 4180 reading of our own), and a quote never stays open.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "record/record_export.h"
#include "record_fuzz_check.h"

namespace {
// The number of fields of each row; -1 for an open quote at the end.
std::vector<int> fieldCounts(std::string_view text) {
    std::vector<int> rows;
    int fields = 1;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            ++fields;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            rows.push_back(fields);
            fields = 1;
            ++i;
        }
    }
    if (quoted) rows.push_back(-1);
    return rows;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    auto rec = fuzzRecord(data, size);
    if (!rec) return 0;
    const std::string csv = record::csvText({*rec, *rec});
    auto rows = fieldCounts(std::string_view(csv).substr(3));
    if (rows.empty()) fuzzFail("no header row", csv);
    for (int n : rows)
        if (n != rows[0]) fuzzFail("a row of another length", csv);
    return 0;
}
