/*
 * Parses short texts held in memory and checks either the entry found or the error string, which
 * has the form name:line: problem. A good parse is followed by take, which looks up a key, and
 * then by finish, which names a key that was not taken. Bad text or an unreadable path yields no
 * object and fills error.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

TEST(IniFile, ReadsSectionsKeysAndLines) {
    std::string error;
    auto f = platform::IniFile::parse(
        "; comment\n[Board]\nfitted = 0, 1\n\n[fault]\nBoardOpen=0x11\n", "t.ini", error);
    ASSERT_TRUE(f) << error;
    // Lookup ignores case: the file spells these [Board] and fitted.
    auto* e = f->take("board", "FITTED");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->value, "0, 1");
    EXPECT_EQ(e->line, 3);
    EXPECT_EQ(f->finish(), "t.ini:6: unknown key \"BoardOpen\" in [fault]");
}

TEST(IniFile, MalformedLinesNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"[board]\nno equals sign\n", "t.ini:2: expected key = value"},
        {"key = 1\n", "t.ini:1: key outside of any section"},
        {"[board\n", "t.ini:1: malformed section line"},
        {"[board]\n = 3\n", "t.ini:2: empty key"},
        {"[board]\nfitted = 0\n\nFitted = 1\n",
         "t.ini:4: key \"Fitted\" of [board] given twice, first at line 2"},
        {"[board]\nfitted = 0\n[fault]\nBoardOpen = 1\n[Board]\nadValue = 3\n",
         "t.ini:5: section [Board] given twice, first at line 1"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(platform::IniFile::parse(c.text, "t.ini", error));
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(IniFile, StrictNumbers) {
    EXPECT_EQ(platform::parseStrictUint("17"), 17u);
    EXPECT_EQ(platform::parseStrictUint("0x1F"), 0x1Fu);
    EXPECT_FALSE(platform::parseStrictUint("12x"));
    EXPECT_FALSE(platform::parseStrictUint(""));
    // This is 2^32, one past the 32-bit range, and is refused instead of wrapping to 0.
    EXPECT_FALSE(platform::parseStrictUint("0x100000000"));
}

TEST(IniFile, ADirectoryIsAFileThatCannotBeRead) {
    for (std::string path :
         {std::string(ZORVANE_SOURCE_DIR) + "/data", std::string("/no/such.ini")}) {
        std::string error;
        EXPECT_FALSE(platform::IniFile::load(path, error)) << path;
        EXPECT_EQ(error, path + ":0: cannot be read");
    }
}
