#include "support/scratch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"

std::string scratchPath(const std::string& name) {
    std::string test = "outside-a-test";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
        test = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : test)
        if (c == '/') c = '_';
    std::filesystem::path dir = platform::pathFromUtf8(ZORVANE_BINARY_DIR) / "scratch" / test;
    std::filesystem::create_directories(dir);
    return platform::utf8FromPath(dir / platform::pathFromUtf8(name));
}
