#pragma once
// Checks the fuzz targets share.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// "NAME:LINE: " at the start of a refusal, LINE a number from 1.
inline bool namesFileAndLine(const std::string& error, std::string_view name) {
    if (error.size() < name.size() + 1 || error.compare(0, name.size(), name) != 0 ||
        error[name.size()] != ':')
        return false;
    std::size_t start = name.size() + 1, i = start;
    while (i < error.size() && error[i] >= '0' && error[i] <= '9') ++i;
    return i > start && error[start] != '0' && error.compare(i, 2, ": ") == 0;
}

// Stops the run as a finding, with what was wrong and the text that shows it.
[[noreturn]] inline void fuzzFail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s:\n%s\n", what, detail.c_str());
    std::abort();
}
