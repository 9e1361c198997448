// The profile file: the reading rules of the workstation's profile calls, the encodings a
// file may come in, and a writer that changes one key and keeps every other byte.
#include "platform/ini_profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/text_encoding.h"
#include "support/scratch.h"

namespace {

using platform::profileInt;
using platform::profileString;
using platform::profileValue;
using platform::withProfileValue;

// n counts copies, not bytes: 85 copies of a three-byte character make 255 bytes. Zero copies give
// an empty string.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// UTF-16LE with its byte-order mark, from ASCII and BMP text given as UTF-8.
std::string utf16le(std::string_view utf8) {
    // The result of encodeText is dereferenced unchecked, so the text must be one that UTF-16 can
    // hold. The mark is put in front here because the encoded text comes without it.
    return "\xFF\xFE" + *platform::encodeText(utf8, platform::TextEncoding::Utf16Le);
}

// テスト in Shift-JIS, and a path whose characters end in 0x5C ('\\'), as 表 and ソ do.
const std::string kTesutoSjis = "\x83\x65\x83\x58\x83\x67";
const std::string kHyouSoSjis = "\x95\x5C\x83\x5C";

}  // namespace

TEST(IniProfile, ReadsValuesAsTheProfileCallsDo) {
    // A value of nullopt means that no such key is found, while an empty string means that the key
    // is there with nothing after it. The rows keep the two apart.
    struct Case {
        const char* name;
        std::string file, section, key;
        std::optional<std::string> value;
    };
    // profileValue is given no encoding, so the rows without a byte-order mark rely on the bytes
    // alone to tell UTF-8 from Shift-JIS. The NUL row passes its length, 10, because a string
    // built from the bare literal would stop at the NUL. In the last row the lead byte 0x83 is
    // followed by 0x5D, the code of ']', so the name must run to the last bracket and not the
    // first.
    const Case cases[] = {
        {"LF", "[S]\nK=v\n", "S", "K", "v"},
        {"CR LF", "[S]\r\nK=v\r\n", "S", "K", "v"},
        {"bare CR", "[S]\rA=1\rK=v\r", "S", "K", "v"},
        {"CR CR LF leaves no CR in the value", "[S]\r\r\nK=C:\\dsp.idm\r\r\n", "S", "K",
         "C:\\dsp.idm"},
        {"blank, tab, CR, VT, FF and 0x1A trimmed", "[S]\n \tK\v = \t v w\v\f\x1A\r\n", "S", "K",
         "v w"},
        {"an ideographic space is no blank", "[S]\nK=\xE3\x80\x80v\xE3\x80\x80\n", "S", "K",
         "\xE3\x80\x80v\xE3\x80\x80"},
        {"names ignore case", "[test_config]\nrange=3\n", "TEST_CONFIG", "RANGE", "3"},
        {"blanks inside brackets", "[ S ]\nK=1\n", "S", "K", "1"},
        {"text after the bracket", "[S] old\nK=1\n", "S", "K", "1"},
        {"the name ends at the last bracket", "[a]b]\nK=1\n", "a]b", "K", "1"},
        {"no closing bracket: a key line", "[S]\n[T\nK=1\n", "S", "K", "1"},
        {"first section of a name", "[S]\nK=1\n[s]\nK=2\nL=3\n", "S", "K", "1"},
        {"only the first section of a name", "[S]\nK=1\n[s]\nK=2\nL=3\n", "S", "L", std::nullopt},
        {"first key of a name", "[S]\nK=1\nk=2\n", "S", "K", "1"},
        {"no '=': empty", "[S]\nK\n", "S", "K", ""},
        {"empty value", "[S]\nK=\n", "S", "K", ""},
        {"quotes removed", "[S]\nK=\"a b\"\n", "S", "K", "a b"},
        {"single quotes removed", "[S]\nK='a'\n", "S", "K", "a"},
        {"unmatched quotes kept", "[S]\nK=\"a'\n", "S", "K", "\"a'"},
        {"one quote kept", "[S]\nK=\"\n", "S", "K", "\""},
        {"a value ends at a NUL", std::string("[S]\nK=a\0b\n", 10), "S", "K", "a"},
        {"comment lines are no keys of that name", "[S]\n;K=1\n", "S", "K", std::nullopt},
        {"a key before every section", "K=1\n[S]\n", "S", "K", std::nullopt},
        {"missing section", "[S]\nK=1\n", "T", "K", std::nullopt},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF[S]\r\nK=テスト\r\n", "S", "K", "テスト"},
        {"UTF-8 without one", "[S]\nK=/作業 場/テスト.idm\n", "S", "K", "/作業 場/テスト.idm"},
        {"UTF-16LE", utf16le("[S]\r\nK=日本語\r\n"), "S", "K", "日本語"},
        {"UTF-16BE",
         "\xFE\xFF" + *platform::encodeText("[S]\nK=日本\n", platform::TextEncoding::Utf16Be), "S",
         "K", "日本"},
        {"Shift-JIS", "[S]\r\nK=C:\\" + kTesutoSjis + "\\a.idm\r\n", "S", "K", "C:\\テスト\\a.idm"},
        {"Shift-JIS trail bytes 0x5C", "[S]\r\nK=C:\\" + kHyouSoSjis + "\\x\r\n", "S", "K",
         "C:\\表ソ\\x"},
        {"half-width katakana", "[S]\r\nK=C:\\\xB1\xB2\r\n", "S", "K", "C:\\ｱｲ"},
        {"Shift-JIS: no character is '・'", "[S]\r\nK=\x85\x40\x83\x65\r\n", "S", "K", "・テ"},
        {"Shift-JIS: a stray lead byte keeps the byte after it", "[S]\r\nK=\x88.idm\r\nL=1\r\n",
         "S", "K", "・.idm"},
        {"Shift-JIS section name ending in ']' bytes", "[\x83\x5D]\r\nK=1\r\n", "ゾ", "K", "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(profileValue(c.file, c.section, c.key), c.value) << c.name;
}

// The default, 77, stands in for a missing key and for an empty value, quoted or not. A value that
// is there but has no leading digits, such as abc, gives 0 instead.
TEST(IniProfile, IntegerRead) {
    // The first row is a line without '=', so it makes a key of another name and RANGE stays
    // missing. Values wrap to 32 bits: 4294967297 is 2^32 + 1 and gives 1, and -1 gives
    // 0xFFFFFFFF. A plain leading zero does not mean octal, so 017 is 17, while 0o17 is 15.
    const std::pair<std::string, uint32_t> cases[] = {
        {"<no key>", 77},
        {"RANGE=", 77},
        {"RANGE=\"\"", 77},
        {"RANGE=12", 12},
        {"RANGE=12abc", 12},
        {"RANGE=abc", 0},
        {"RANGE= 7 ", 7},
        {"range=+4", 4},
        {"RANGE=-1", 0xFFFFFFFFu},
        {"RANGE=0", 0},
        {"RANGE=4294967297", 1},
        {"RANGE=0x10", 16},
        {"RANGE=0xfF", 255},
        {"RANGE=0X10", 0},  // only a lower-case prefix counts
        {"RANGE=-0x1", 0xFFFFFFFFu},
        {"RANGE=0x", 0},
        {"RANGE=0b101", 5},
        {"RANGE=0o17", 15},
        {"RANGE=017", 17},
        {"RANGE=\"12\"", 12},
        {"RANGE=\" 12\"", 12},
        // Only 29 characters are read: 30 digits lose the last.
        {"RANGE=" + repeat("0", 28) + "12", 1},
    };
    // Each line becomes the only one in its section, so no other key can supply the number.
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(profileInt("[TEST_CONFIG]\r\n" + line + "\r\n", "TEST_CONFIG", "RANGE", 77),
                  expected)
            << line;
}

// The limit is counted in the units of the file's own encoding, before conversion to UTF-8: bytes
// for UTF-8 and Shift-JIS, 16-bit units for UTF-16. The UTF-8 result can therefore be much longer
// than 255 bytes, as 255 katakana from a UTF-16 file take 765.
TEST(IniProfile, StringReadKeeps255BytesOfTheFileAndWholeCharacters) {
    struct Case {
        const char* name;
        std::string file;
        std::string expected;
    };
    const std::string sjisTe = "\x83\x65";
    // Where the limit falls inside a character, the whole character goes. 84 three-byte characters
    // and "ab" take 254 bytes, and the next would end at 257. In Shift-JIS 127 characters take 254
    // bytes and a 128th would need 256, but a single byte in front makes exactly 255. In UTF-16,
    // 254 letters leave one unit, too few for a surrogate pair. The quotes come off before
    // counting, so 255 letters inside them all survive.
    const Case cases[] = {
        {"ASCII", "[S]\nK=" + repeat("a", 300) + "\n", repeat("a", 255)},
        {"UTF-8: 85 three-byte characters", "[S]\nK=" + repeat("テ", 86) + "\n", repeat("テ", 85)},
        {"UTF-8: a half character dropped",
         "[S]\nK=" + repeat("テ", 84) + "ab" + repeat("テ", 2) + "\n", repeat("テ", 84) + "ab"},
        {"Shift-JIS: 127 double-byte characters", "[S]\r\nK=" + repeat(sjisTe, 130) + "\r\n",
         repeat("テ", 127)},
        {"Shift-JIS: one byte, then 127 characters fill 255",
         "[S]\r\nK=a" + repeat(sjisTe, 130) + "\r\n", "a" + repeat("テ", 127)},
        {"half-width katakana: one byte each", "[S]\r\nK=" + repeat("\xB1", 300) + "\r\n",
         repeat("ｱ", 255)},
        {"UTF-16: 255 units", utf16le("[S]\r\nK=" + repeat("テ", 300) + "\r\n"), repeat("テ", 255)},
        {"UTF-16: a surrogate pair is not split",
         "\xFF\xFE" + *platform::encodeText("[S]\nK=" + repeat("a", 254) + "\xF0\x9F\x98\x80\n",
                                            platform::TextEncoding::Utf16Le),
         repeat("a", 254)},
        {"quotes do not count", "[S]\nK=\"" + repeat("b", 255) + "\"\n", repeat("b", 255)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(profileString(c.file, "S", "K", ""), c.expected) << c.name;
    // Empty contents hold no key, so the default comes back, cut by the same rule: 100 characters
    // of three bytes are 300, and 85 of them fill 255.
    EXPECT_EQ(profileString("", "S", "K", repeat("あ", 100)), repeat("あ", 85))
        << "the default too";
    // The section exists here and only the key is missing. A default below the limit returns
    // unchanged.
    EXPECT_EQ(profileString("[S]\n", "S", "Missing", "dflt"), "dflt");
}

TEST(IniProfile, WriteChangesOneKeyAndKeepsTheRest) {
    // out is the complete new contents. A value of nullopt means that the write is refused and
    // there is nothing to store.
    struct Case {
        const char* name;
        std::string in, section, key, value;
        std::optional<std::string> out;
    };
    // Added lines copy the line ending the file already uses, be it LF, CR LF, bare CR or CR CR
    // LF. An unterminated last line is given an ending only when something is added after it;
    // replacing K in "[S]\rK=1\rL=2" leaves L=2 unterminated. A new key goes before the blank
    // lines that close its section, so z lands right after x=1. A replacement keeps the indent and
    // the key's spelling, but drops the blanks around '=' and everything after it, "; tail"
    // included.
    const Case cases[] = {
        {"new contents", "", "S", "K", "v", "[S]\nK=v\n"},
        {"replace, CRLF kept", "[S]\r\nK=old\r\nL=1\r\n", "S", "K", "new",
         "[S]\r\nK=new\r\nL=1\r\n"},
        {"names ignore case, spelling kept", "[test_config]\nrange = 3\n", "TEST_CONFIG", "RANGE",
         "5", "[test_config]\nrange=5\n"},
        {"new key at the end of its section", "[A]\nx=1\n\n[B]\ny=2\n", "A", "z", "3",
         "[A]\nx=1\nz=3\n\n[B]\ny=2\n"},
        {"new section at the end, last line unterminated", "[A]\nx=1", "B", "k", "v",
         "[A]\nx=1\n[B]\nk=v\n"},
        {"new key after an unterminated last line", "[S]\nA=1", "S", "B", "2", "[S]\nA=1\nB=2\n"},
        {"comments and other keys kept", "; c\n[S]\n;K=commented\nother=1\n  K=2 ; tail\n", "S",
         "K", "9", "; c\n[S]\n;K=commented\nother=1\n  K=9\n"},
        {"only the first section of a name", "[S]\nK=1\n[S]\nK=2\n", "S", "K", "3",
         "[S]\nK=3\n[S]\nK=2\n"},
        {"blanks inside brackets", "[ S ]\nK=1\n", "S", "K", "2", "[ S ]\nK=2\n"},
        {"a longer key is another key", "[S]\nKEY2=1\n", "S", "KEY", "0", "[S]\nKEY2=1\nKEY=0\n"},
        {"empty value", "[S]\nK=1\n", "S", "K", "", "[S]\nK=\n"},
        {"key without '='", "[S]\nK\n", "S", "K", "1", "[S]\nK=1\n"},
        {"Japanese value", "[S]\nK=1\n", "S", "K", "/作業 場/テスト.idm",
         "[S]\nK=/作業 場/テスト.idm\n"},
        {"bare CR, a new key after the last line", "[DSP_CONFIG]\rDOWNLOADFILE=C:\\a.idm\r",
         "DSP_CONFIG", "CLKOUT", "1200", "[DSP_CONFIG]\rDOWNLOADFILE=C:\\a.idm\rCLKOUT=1200\r"},
        {"bare CR, last line unterminated", "[DSP_CONFIG]\rDOWNLOADFILE=C:\\a.idm", "DSP_CONFIG",
         "CLKOUT", "1", "[DSP_CONFIG]\rDOWNLOADFILE=C:\\a.idm\rCLKOUT=1\r"},
        {"bare CR, replace", "[S]\rK=1\rL=2", "S", "K", "3", "[S]\rK=3\rL=2"},
        {"CR CR LF, replace drops the stray CR", "[S]\r\r\nK=1\r\r\n", "S", "K", "2",
         "[S]\r\r\nK=2\r\r\n"},
        {"CR CR LF, new lines alike", "[S]\r\r\nK=1\r\r\n", "T", "L", "2",
         "[S]\r\r\nK=1\r\r\n[T]\r\r\nL=2\r\r\n"},
        {"UTF-8 byte-order mark kept", "\xEF\xBB\xBF[S]\nK=1\n", "S", "K", "テ",
         "\xEF\xBB\xBF[S]\nK=テ\n"},
        {"UTF-16LE kept", utf16le("[S]\r\nK=1\r\n"), "S", "K", "日本",
         utf16le("[S]\r\nK=日本\r\n")},
        {"UTF-16LE new key", utf16le("[S]\r\nK=1\r\n"), "T", "L", "語",
         utf16le("[S]\r\nK=1\r\n[T]\r\nL=語\r\n")},
        {"UTF-16LE with an odd last byte: it stays last", utf16le("[S]\r\nK=1") + "\x41", "T", "L",
         "2", utf16le("[S]\r\nK=1\r\n[T]\r\nL=2\r\n") + "\x41"},
        {"Shift-JIS kept, the new value in Shift-JIS", "[S]\r\nA=" + kHyouSoSjis + "\r\nK=1\r\n",
         "S", "K", "C:\\テスト", "[S]\r\nA=" + kHyouSoSjis + "\r\nK=C:\\" + kTesutoSjis + "\r\n"},
        {"Shift-JIS cannot hold Hangul", "[S]\r\nA=" + kTesutoSjis + "\r\n", "S", "K", "한",
         std::nullopt},
        {"a line break is refused", "[S]\nK=1\n", "S", "K", "x\n[T]\nK=injected", std::nullopt},
        {"a bare CR is refused", "[S]\nK=1\n", "S", "K", "x\rL=2", std::nullopt},
    };
    for (const auto& c : cases) {
        // The function maps old contents to new and touches no file, so c.in stays available for
        // the comparison below.
        auto out = withProfileValue(c.in, c.section, c.key, c.value);
        EXPECT_EQ(out, c.out) << c.name;
        // A refused write has no contents, and the reads below dereference out.
        if (!out) continue;
        // What was written reads back as written, and the key everything else had stays.
        EXPECT_EQ(profileValue(*out, c.section, c.key), c.value) << c.name;
        // These are names the table uses in several rows. A pair that a row does not contain is
        // still worth asking for, since it must stay absent.
        for (const char* other : {"A", "L", "x", "y", "DOWNLOADFILE", "other"})
            for (const char* section : {"S", "A", "B", "DSP_CONFIG"})
                if (other != c.key || section != c.section) {
                    // Absent before and absent after compare equal, so this also catches a key put
                    // in the wrong section: the row that adds L to [T] would fail if L turned up
                    // under [S].
                    EXPECT_EQ(profileValue(*out, section, other),
                              profileValue(c.in, section, other))
                        << c.name << ": " << section << "." << other;
                }
    }
}

#ifndef _WIN32  // modes, owners and links are the POSIX file system's
// The steps build on one another: each write finds the value, mode and owner that the step before
// left on the same file.
TEST(IniProfile, FileWriteKeepsModeAndOwnerAndRefusesReadOnly) {
    // The directory name holds Japanese text and a blank, so the path handling has to cope with
    // both.
    std::string dir = scratchPath("設定 テスト");
    std::filesystem::create_directories(dir);
    std::string path = dir + "/zorvanetp.ini";
    // Clears what an earlier run left, so that the first write has to create the file. Removing a
    // file that does not exist is no error.
    std::filesystem::remove(path);
    std::string error;
    ASSERT_TRUE(platform::writeProfileString(path, "S", "K", "1", &error)) << error;
    // The error argument may be left out. This second write replaces the value in a file that now
    // exists.
    ASSERT_TRUE(platform::writeProfileString(path, "S", "K", "2"));
    EXPECT_EQ(platform::readProfileString(path, "S", "K", ""), "2");

    // 0640 is not the 0644 that a new file gets under the common umask of 022, so a file made anew
    // without copying the mode would show.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    bool root = ::geteuid() == 0;
    // Giving a file to another owner normally needs root, so without it only the mode is checked.
    // User and group get different numbers so that a mix-up of the two would be seen.
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
    }
    ASSERT_TRUE(platform::writeProfileString(path, "S", "K", "3", &error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // st_mode also carries the file type; the mask keeps the permission bits together with
    // set-user-ID, set-group-ID and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(std::pair(st.st_uid, st.st_gid), std::pair(4321u, 4322u));
    }

    // Read-only holds even for root, who could write the file anyway.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    // The refusal must come from a look at the mode, because the system would let root open the
    // file for writing. The old value 3 and the mode 0444 must both survive the attempt.
    EXPECT_FALSE(platform::writeProfileString(path, "S", "K", "4", &error));
    EXPECT_EQ(error, "読み取り専用のファイルです。");
    EXPECT_EQ(platform::readProfileString(path, "S", "K", ""), "3");
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);

    // A link stays a link to the file it names.
    std::string link = dir + "/link.ini";
    // remove takes away the link itself, not the file it names. Without this, create_symlink would
    // throw on a link left by an earlier run.
    std::filesystem::remove(link);
    // The file is still 0444 from the step above, and a write through the link would be refused.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    std::filesystem::create_symlink(path, link);
    ASSERT_TRUE(platform::writeProfileString(link, "S", "K", "5"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // Read by the file's own path: a writer that swapped a new file in for the link would leave
    // the old 3 here.
    EXPECT_EQ(platform::readProfileString(path, "S", "K", ""), "5");

    EXPECT_FALSE(platform::writeProfileString(dir, "S", "K", "1", &error)) << "a directory";
    // The file write refuses a value with a line break, just as withProfileValue does.
    EXPECT_FALSE(platform::writeProfileString(path, "S", "K", "x\ny"));
    // Runs after both successful and refused writes, so a helper file with another extension left
    // by any of them is found.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_TRUE(entry.path().extension() == ".ini") << "left behind: " << entry.path();
}
#endif
