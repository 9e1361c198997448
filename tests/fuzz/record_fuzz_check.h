#pragma once
// What the export targets share: the input read as a record, and a stop with the reason.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "record/record_reader.h"

[[noreturn]] inline void fuzzFail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s:\n%s\n", what, detail.c_str());
    std::abort();
}

// The input as one record, or nothing when the reader refuses it.
inline std::optional<record::LoadedRecord> fuzzRecord(const uint8_t* data, std::size_t size) {
    std::string error;
    return record::parseRecord(std::string_view(reinterpret_cast<const char*>(data), size),
                               "/runs/fuzz.jsonl", error);
}
