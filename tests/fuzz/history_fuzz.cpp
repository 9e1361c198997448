// The history's quick reading of a record against the full reader: whatever the full reader
// takes, the history takes too and shows the same fields; every history line is one line of
// six fields.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_checks.h"
#include "record/history.h"
#include "record/record_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error, fullError;
    auto entry = record::historyEntryOf(text, "fuzz.jsonl", error);
    auto full = record::parseRecord(text, "fuzz.jsonl", fullError);
    if (!entry) {
        if (error.rfind("fuzz.jsonl:", 0) != 0) fuzzFail("refusal without its file", error);
        if (full) fuzzFail("the history refuses what the reader takes", error);
        return 0;
    }
    const std::string line = record::historyLine(*entry);
    if (std::count(line.begin(), line.end(), '\t') != 5) fuzzFail("not six fields", line);
    for (unsigned char c : line)
        if (c < 0x20 && c != '\t') fuzzFail("a control character in the line", line);
    if (!full) return 0;
    const auto& h = full->header;
    if (entry->serial != record::text(h, "serial") ||
        entry->operatorName != record::text(h, "operator") ||
        entry->station != record::text(h, "station") ||
        entry->startTime != record::text(h, "startTime") ||
        entry->boardId != record::integer(h, "boardId") || entry->verdict != full->verdictText() ||
        entry->failedTests != full->failedTests())
        fuzzFail("the history and the reader disagree", line);
    return 0;
}
