/*
 * Holds the strict INI reader to exact results: a text either parses into entries that keep their
 * value and line number, or is refused with one message giving file, line and reason. After a
 * successful parse, take looks up and claims an entry, and finish complains about what is still
 * unclaimed, so its answer depends on the take calls made before it. The other tests cover
 * refusals: malformed lines, bad numbers, unreadable paths and bytes that are not UTF-8.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

TEST(IniFile, ReadsSectionsKeysAndLines) {
    std::string error;
    auto f = platform::IniFile::parse(
        "; comment\n[Board]\nfitted = 0, 1\n\n[fault]\nBoardOpen=0x11\n", "t.ini", error);
    ASSERT_TRUE(f) << error;
    // Section and key are matched without regard to case: the file spells them [Board] and fitted.
    auto* e = f->take("board", "FITTED");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->value, "0, 1");
    EXPECT_EQ(e->line, 3);
    // Nobody asked for [fault]: the section is what is unknown, named at its own line.
    EXPECT_EQ(f->finish(), "t.ini:5: unknown section [fault]");
    f->take("fault", "BoardClose");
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

// The whole text must be one number that fits 32 bits: a trailing letter or an empty text gives no
// value, and 0x100000000 is one past the largest.
TEST(IniFile, StrictNumbers) {
    EXPECT_EQ(platform::parseStrictUint("17"), 17u);
    EXPECT_EQ(platform::parseStrictUint("0x1F"), 0x1Fu);
    EXPECT_FALSE(platform::parseStrictUint("12x"));
    EXPECT_FALSE(platform::parseStrictUint(""));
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

// Every line is UTF-8, comments too: the first faulty one is named, wherever in the line the
// bad bytes are and whatever else is wrong further on.
TEST(IniFile, TextThatIsNotUtf8IsRefusedAtItsLine) {
    struct Case {
        const char* what;
        std::string bytes;
    } sequences[] = {
        {"overlong '/' in two bytes", "\xC0\xAF"},
        {"overlong '/' in three bytes", "\xE0\x80\xAF"},
        {"overlong '/' in four bytes", "\xF0\x80\x80\xAF"},
        {"overlong U+07FF in three bytes", "\xE0\x9F\xBF"},
        {"lone continuation byte", "\x80"},
        {"lone last continuation byte", "\xBF"},
        {"two bytes of a three-byte sequence", "\xE3\x81"},
        {"three bytes of a four-byte sequence", "\xF0\x9F\x98"},
        {"a lead byte with no continuation", "\xC3"},
        {"high surrogate", "\xED\xA0\x80"},
        {"low surrogate", "\xED\xBF\xBF"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
        {"a byte no UTF-8 has", "\xFE"},
        {"Shift-JIS あ", "\x82\xA0"},
    };
    for (const auto& s : sequences) {
        SCOPED_TRACE(s.what);
        const std::pair<std::string, int> files[] = {
            {"[board]\nfitted = 0" + s.bytes + "\n", 2},                 // in a value
            {"[board]\n\nfit" + s.bytes + "ted = 0\n", 3},               // in a key
            {"; " + s.bytes + "\n[board]\nfitted = 0\n", 1},             // in a comment
            {"[bo" + s.bytes + "ard]\n", 1},                             // in a section name
            {"\xEF\xBB\xBF[board]\r\nfitted = 0\r\nx = " + s.bytes, 3},  // last line, no end
            {"[board]\nno equals sign\n" + s.bytes + "\n", 3},           // before all else
        };
        for (const auto& [text, line] : files) {
            std::string error;
            EXPECT_FALSE(platform::IniFile::parse(text, "t.ini", error)) << text;
            EXPECT_EQ(error, "t.ini:" + std::to_string(line) + ": not UTF-8 text") << text;
        }
    }
    // The longest and the highest forms of each length are characters.
    std::string error;
    // These sit just inside the limits refused above: U+0080 and U+07FF, U+0800 and U+FFFF, U+D7FF
    // right below the surrogates, then U+10000 and U+10FFFF.
    auto f = platform::IniFile::parse(
        "\xEF\xBB\xBF[board]\nname = \xC2\x80\xDF\xBF \xE0\xA0\x80\xEF\xBF\xBF \xED\x9F\xBF "
        "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF 基板\n",
        "t.ini", error);
    ASSERT_TRUE(f) << error;
    EXPECT_EQ(f->take("board", "name")->value,
              "\xC2\x80\xDF\xBF \xE0\xA0\x80\xEF\xBF\xBF \xED\x9F\xBF "
              "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF 基板");
}
