// The platform's file layer: UTF-8 names with Japanese characters and blanks reach the
// system intact, wherever the program takes a path.
#include "platform/files.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/file_read.h"
#include "platform/ini_file.h"
#include "platform/ini_profile.h"
#include "platform/json.h"
#include "support/scratch.h"

namespace {

// Combines kanji, a blank and half-width katakana, so a conversion through a narrower character
// set or a split at blanks would show.
const std::string kAwkwardName = "試験 データ ﾌｧｲﾙ.dat";

// Returns the path, so a test can create a file and name it in one expression. A failed open is
// reported but does not stop the test, and the path is still returned. Binary mode keeps line ends
// as given on Windows.
std::string writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* f = platform::openFile(path, "wb");
    EXPECT_NE(f, nullptr) << path;
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

}  // namespace

TEST(Files, JapaneseNamesWithBlanksEverywhereAPathIsTaken) {
    std::string dir = platform::joinPath(platform::directoryOf(scratchPath("x")), "作業 フォルダ");
    // create_directories returns false for a directory that already exists, and leftover files
    // would upset the listing below.
    std::filesystem::remove_all(platform::pathFromUtf8(dir));  // from an earlier run
    ASSERT_TRUE(std::filesystem::create_directories(platform::pathFromUtf8(dir)));
    std::string path = platform::joinPath(dir, kAwkwardName);
    // The explicit length of 7 keeps the zero byte and what follows; without it the string would
    // end after "abc".
    writeFile(path, std::string("abc\0def", 7));

    EXPECT_TRUE(platform::isRegularFile(path));
    EXPECT_FALSE(platform::isRegularFile(dir));
    EXPECT_EQ(platform::readWholeFile(path), std::string("abc\0def", 7));
    EXPECT_EQ(platform::directoryOf(path), platform::joinPath(dir, ""));

    // The name the system lists is the one we wrote.
    std::vector<std::string> listed;
    for (const auto& entry : std::filesystem::directory_iterator(platform::pathFromUtf8(dir)))
        listed.push_back(platform::utf8FromPath(entry.path().filename()));
    // Must come before the ini file is written into the same directory, which would add a second
    // name.
    EXPECT_EQ(listed, std::vector<std::string>{kAwkwardName});

    std::string ini = platform::joinPath(dir, "設定 ファイル.ini");
    // (An ASCII value: on Windows a new file is in the ANSI code page, which may lack the rest.)
    ASSERT_TRUE(platform::writeProfileString(ini, "DSP_CONFIG", "DOWNLOADFILE", "zv2test.idm"));
    EXPECT_EQ(platform::readProfileString(ini, "DSP_CONFIG", "DOWNLOADFILE", ""), "zv2test.idm");
    std::string error;
    auto parsed = platform::IniFile::load(ini, error);
    ASSERT_TRUE(parsed) << error;

    // The working directory belongs to the whole process, so it is put back for the tests that run
    // later.
    std::string old = platform::currentDirectory();
    ASSERT_TRUE(platform::setCurrentDirectory(dir));
    // A bare name with no directory must now resolve inside the new working directory.
    EXPECT_TRUE(platform::isRegularFile(kAwkwardName));
    EXPECT_TRUE(std::filesystem::equivalent(platform::pathFromUtf8(platform::currentDirectory()),
                                            platform::pathFromUtf8(dir)));
    ASSERT_TRUE(platform::setCurrentDirectory(old));

    EXPECT_TRUE(platform::removeFile(path));
    EXPECT_FALSE(platform::isRegularFile(path));
    EXPECT_EQ(platform::readWholeFile(path), std::nullopt);
}

TEST(Files, OnlyRegularFilesWithinTheLimitAreRead) {
    const std::string limit = writeFile(scratchPath("limit.txt"), std::string(1000, 'x'));
    struct Case {
        std::string path;
        std::size_t limit;
        std::optional<std::string> content;
        // 0 marks a case that is read successfully; errno is not compared for it.
        int error;  // errno when refused
    };
    // The limit is inclusive: 1000 bytes pass with a limit of 1000 and are refused with 999.
    std::vector<Case> cases = {
        {limit, 1000, std::string(1000, 'x'), 0},
        {limit, 999, std::nullopt, EFBIG},
        {platform::directoryOf(limit), platform::kTextFileLimit, std::nullopt, EISDIR},
        {scratchPath("none.txt"), platform::kTextFileLimit, std::nullopt, ENOENT},
    };
#ifndef _WIN32
    // A FIFO left by an earlier run would make mkfifo fail, hence the unlink. Opening a FIFO for
    // reading normally blocks until a writer appears, and /dev/zero never ends, so both have to be
    // refused rather than read.
    const std::string fifo = scratchPath("reader.fifo");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({fifo, platform::kTextFileLimit, std::nullopt, platform::kNotRegularFile});
    cases.push_back(
        {"/dev/zero", platform::kTextFileLimit, std::nullopt, platform::kNotRegularFile});
#endif
    for (const auto& c : cases) {
        // Clears the value left by the previous case, so that a refusal which sets no errno is
        // noticed.
        errno = 0;
        EXPECT_EQ(platform::readWholeFile(c.path, c.limit), c.content) << c.path;
        if (!c.content) {
            EXPECT_EQ(errno, c.error) << c.path;
        }
        // The stream and the descriptor openers refuse the same paths (the size aside).
        if (c.error != 0 && c.error != EFBIG) {
            // EFBIG is left out of this branch because the openers take no limit and would accept
            // that file.
            EXPECT_EQ(platform::openFileForReading(c.path), nullptr) << c.path;
            EXPECT_EQ(platform::openForReading(c.path), -1) << c.path;
            EXPECT_EQ(errno, c.error) << c.path;
        }
    }
    EXPECT_EQ(platform::cannotBeRead(ENOENT), "cannot be read");
    EXPECT_EQ(platform::cannotBeRead(platform::kNotRegularFile),
              "cannot be read: not a regular file");
    // The function receives just the error code, so the text names 16 MiB even when the caller
    // passed a smaller limit, such as the 999 above.
    EXPECT_EQ(platform::cannotBeRead(EFBIG), "cannot be read: larger than 16 MiB");
}

TEST(Files, ReplaceFileOverAnExistingOne) {
    std::string from = writeFile(scratchPath("新しい.ini"), "new");
    // Longer than the new content, so the check below would catch old bytes left behind after
    // "new".
    std::string to = writeFile(scratchPath("古い.ini"), "old contents");
    ASSERT_TRUE(platform::replaceFile(from, to));
    EXPECT_FALSE(platform::isRegularFile(from));
    EXPECT_EQ(platform::readWholeFile(to), "new");
}

// Content made a piece at a time (a report around a log too long to hold) is written as the
// whole would be: a JSON string whose pieces cut characters in two reads as jsonText writes it,
// and a producer that gives up leaves the file as it was.
TEST(Files, ContentInPiecesIsWrittenAsTheWholeWouldBe) {
    // Quotes, backslashes, a tab, a control character and line ends all need escaping in JSON, and
    // each kana takes three bytes. The length is just above 5000 bytes, so even pieces of 4096
    // need two calls.
    std::string text;
    for (int i = 0; text.size() < 5000; ++i)
        text += "ログ \"" + std::to_string(i) + "\" \\\t\x01\r\n";
    text += "\xff";  // not UTF-8: U+FFFD in its place
    auto pieces = [&](std::size_t every) {
        // Captures the piece size by value because the returned producer outlives the call that
        // made it. It stops as soon as the sink returns false and passes that on; the last piece
        // is simply shorter.
        return [&text, every](const std::function<bool(std::string_view)>& sink) {
            for (std::size_t at = 0; at < text.size(); at += every)
                if (!sink(std::string_view(text).substr(at, every))) return false;
            return true;
        };
    };
    const std::string whole = platform::jsonText(platform::Json(text), true);
    const std::string path = scratchPath("報告.json");
    for (std::size_t every : {1, 2, 7, 4096}) {
        auto content = platform::jsonStringContent(pieces(every));
        ASSERT_TRUE(platform::writeFileReplacingWith(
            path,
            [&](const std::function<bool(std::string_view)>& sink) {
                // jsonStringContent yields the inside of the string, so the quotes around it are
                // written here.
                return sink("\"") && content(sink) && sink("\"");
            }))
            << every;
        EXPECT_EQ(platform::readWholeFile(path), whole) << "pieces of " << every << " bytes";
    }
    std::string reason;
    // The producer hands over some bytes before it gives up, so there is partial output that must
    // not reach the file. The reason must be filled in, and the content from the last round of the
    // loop must survive.
    EXPECT_FALSE(platform::writeFileReplacingWith(
        path,
        [](const std::function<bool(std::string_view)>& sink) { return sink("cut") && false; },
        &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(platform::readWholeFile(path), whole);
}

TEST(Files, ExecutablePathIsTheRunningProgram) {
    std::string exe = platform::executablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(platform::isRegularFile(exe));
    // A non-empty directory shows that the path is more than a bare program name.
    EXPECT_NE(platform::directoryOf(exe), "");
}

TEST(Files, EnvironmentVariablesInUtf8) {
#ifdef _WIN32
    // Set through the wide interface, so reading it back as UTF-8 needs a conversion on Windows.
    ASSERT_EQ(_wputenv(L"ZORVANE_FILES_TEST=シナリオ ファイル.ini"), 0);
#else
    ASSERT_EQ(setenv("ZORVANE_FILES_TEST", "シナリオ ファイル.ini", 1), 0);
#endif
    EXPECT_EQ(platform::environmentVariable("ZORVANE_FILES_TEST"), "シナリオ ファイル.ini");
    // A variable that is not set gives nullopt, which keeps it apart from one set to an empty
    // string.
    EXPECT_EQ(platform::environmentVariable("ZORVANE_FILES_TEST_UNSET"), std::nullopt);
}
