#pragma once
// What the export targets share: the input read as a record.
#include <optional>
#include <string>

#include "fuzz_checks.h"
#include "record/record_reader.h"

// The input as one record, or nothing when the reader refuses it.
inline std::optional<record::LoadedRecord> fuzzRecord(const uint8_t* data, std::size_t size) {
    std::string error;
    return record::parseRecord(std::string_view(reinterpret_cast<const char*>(data), size),
                               "/runs/fuzz.jsonl", error);
}
