/*
 * Gives each running test a folder of its own under the build's scratch folder, and reads and
 * writes whole files there as raw bytes, with paths in UTF-8.
 */
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/files.h"

std::string scratchPath(const std::string& name) {
    std::string test = "outside-a-test";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
        test = std::string(info->test_suite_name()) + "." + info->name();
    // A parameterised test has slashes in its name, which would nest folders: Suite/Case.Name/0
    // becomes Suite_Case.Name_0.
    for (char& c : test)
        if (c == '/') c = '_';
    std::filesystem::path dir = platform::pathFromUtf8(ZORVANE_BINARY_DIR) / "scratch" / test;
    std::filesystem::create_directories(dir);
    return platform::utf8FromPath(dir / platform::pathFromUtf8(name));
}

std::string writeTextFile(const std::string& name, const std::string& text) {
    // A rooted path is used as it is, and its folder must exist already: only scratchPath creates
    // folders.
    std::string path = platform::pathFromUtf8(name).has_root_directory() ? name : scratchPath(name);
    std::ofstream(platform::pathFromUtf8(path), std::ios::binary | std::ios::trunc) << text;
    return path;
}

std::string readTextFile(const std::string& path) {
    std::ifstream in(platform::pathFromUtf8(path), std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
