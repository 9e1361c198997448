// The configuration file: the profile reading and writing rules, and the three settings.
#include "session/configuration.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "app/command_line.h"
#include "app/headless_run.h"
#include "platform/file_read.h"
#include "platform/files.h"
#include "platform/ini_profile.h"
#include "session/main_test_dialog.h"
#include "sim/sim_board.h"
#include "support/fake_board.h"
#include "support/scratch.h"
#include "ui/headless_backend.h"

namespace {

// A directory whose path has a blank and Japanese characters, as an operator's may.
std::string awkwardDir() {
    // The UTF-8 name goes through pathFromUtf8 because std::filesystem::path would read a narrow
    // string in the system code page on Windows. A directory that is already there is accepted, so
    // the tests share this one and keep apart by file name.
    std::string dir = scratchPath("設定 テスト");
    std::filesystem::create_directories(platform::pathFromUtf8(dir));
    return dir;
}

// The defaulted comparison covers all three fields, so one EXPECT_EQ checks a session's settings
// as a whole.
struct Settings {
    uint32_t tolerance, clkout;
    std::string dspFile;
    bool operator==(const Settings&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and prints readable values on a mismatch
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Settings& s) {
    return out << "{" << s.tolerance << ", " << s.clkout << ", \"" << s.dspFile << "\"}";
}

// A session created (window initialisation run) with a configuration path.
class ConfiguredSession {
  public:
    // The order matters: the backend is installed before the dialog is made, and the path is set
    // before create(), whose window initialisation reads the settings.
    explicit ConfiguredSession(const std::string& path) {
        ui::setBackend(&backend_);
        session_ = std::make_unique<MainTestDialog>(board_);
        session_->session().setConfigPath(path);
        session_->create();
    }
    // The dialog is released explicitly while its backend is still installed; left to the members'
    // own destruction, it would go only after setBackend(nullptr). Two of these objects must not
    // overlap, since the first to end would take the backend from the other.
    ~ConfiguredSession() {
        session_->teardown();
        session_->destroy();
        session_.reset();
        ui::setBackend(nullptr);
    }
    MainTestDialog& session() { return *session_; }
    ui::HeadlessBackend& backend() { return backend_; }
    // Reads the live values from the three objects that hold them, not from the file, so a test
    // sees what the session took over.
    Settings settings() const {
        return {session_->session().externalLoop().connectorLoopParams().tolerancePercent,
                session_->session().loopback().clkoutWait(),
                session_->session().memory().dspFilePath()};
    }

  private:
    // Members are destroyed in reverse order, so backend_ and board_ stand before session_ to
    // outlive the dialog built on them.
    ui::HeadlessBackend backend_;
    FakeBoard board_;
    std::unique_ptr<MainTestDialog> session_;
};

}  // namespace

TEST(Configuration, PathNextToTheExecutable) {
    // configurationPathFor puts the file beside the program even under /opt, where
    // configurationPath moves it away. A program name without an extension gains .ini; on Windows
    // .ini takes the place of .exe.
    EXPECT_EQ(configurationPathFor("/opt/テスト 機/bin/zorvanetp"),
              "/opt/テスト 機/bin/zorvanetp.ini");
    // A name without a folder gives an explicit path in the current directory.
    EXPECT_EQ(configurationPathFor("zorvanetp"), "./zorvanetp.ini");
#ifdef _WIN32
    // The workstation's folder, with either separator; the file stays there.
    EXPECT_EQ(configurationPathFor("C:\\ZorvaneTP\\試験 機\\zorvanetp.exe"),
              "C:\\ZorvaneTP\\試験 機\\zorvanetp.ini");
    EXPECT_EQ(configurationPath("C:/ZorvaneTP/zorvanetp.exe"), "C:/ZorvaneTP/zorvanetp.ini");
#endif
}

#ifndef _WIN32

// An installed program's folder is not the user's to write: the file moves to the user's
// configuration folder, and the first TP終了 creates that folder.
TEST(Configuration, PathBesideTheExecutableOnlyWhereItsFolderIsWritable) {
    // Of the three, the test creates only this folder. It makes none for home or xdg, so the write
    // at the end has to create the folders under xdg itself.
    std::string writable = awkwardDir();
    std::string home = scratchPath("home");
    std::string xdg = scratchPath("xdg config");
    struct Case {
        const char* name;
        std::string exe;
        const char* xdgConfigHome;  // null: unset
        std::string expected;
    };
    // The pointers from xdg.c_str() stay valid because xdg is not changed while the table is in
    // use.
    const Case cases[] = {
        {"writable folder", writable + "/zorvanetp", xdg.c_str(), writable + "/zorvanetp.ini"},
        {"folder not writable", "/nonexistent/bin/zorvanetp", xdg.c_str(),
         xdg + "/zorvanetp/zorvanetp.ini"},
        // Never beside an installed program, even where root could write.
        {"installed", "/usr/bin/zorvanetp", xdg.c_str(), xdg + "/zorvanetp/zorvanetp.ini"},
        {"installed locally", "/usr/local/bin/zorvanetp", xdg.c_str(),
         xdg + "/zorvanetp/zorvanetp.ini"},
        {"installed in /opt", "/opt/zorvanetp/bin/zorvanetp", xdg.c_str(),
         xdg + "/zorvanetp/zorvanetp.ini"},
        {"no XDG_CONFIG_HOME", "/nonexistent/bin/zorvanetp", nullptr,
         home + "/.config/zorvanetp/zorvanetp.ini"},
        {"relative XDG_CONFIG_HOME is ignored", "/nonexistent/bin/zorvanetp", "rel",
         home + "/.config/zorvanetp/zorvanetp.ini"},
    };
    // The values are copied because setenv may invalidate what getenv returned. After that,
    // savedXdg serves only as a flag for whether the variable was set; the text to restore comes
    // from savedXdgText.
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    std::string savedXdgText = savedXdg ? savedXdg : "";
    setenv("HOME", home.c_str(), 1);
    for (const auto& c : cases) {
        if (c.xdgConfigHome)
            setenv("XDG_CONFIG_HOME", c.xdgConfigHome, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(configurationPath(c.exe), c.expected) << c.name;
    }
    setenv("HOME", savedHome.c_str(), 1);
    if (savedXdg)
        setenv("XDG_CONFIG_HOME", savedXdgText.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");

    std::string path = xdg + "/zorvanetp/zorvanetp.ini";
    {
        // The environment is restored by now, so the path is handed over directly. The scope
        // closes this session before the next one installs its backend.
        ConfiguredSession s(path);
        WriteConfiguration(s.session().session());
    }
    ConfiguredSession again(path);
    // These are also the values a missing file gives, so this check alone would not show that
    // anything was written; the existence check after it does.
    EXPECT_EQ(again.settings(), (Settings{5, 3000, ""}));
    EXPECT_TRUE(std::filesystem::exists(platform::pathFromUtf8(path)));
}

#endif

TEST(Configuration, ReadAtStart) {
    struct Case {
        const char* name;
        // nullopt means that no file is made, which is a different case from an empty one.
        std::optional<std::string> file;
        Settings expected;
    };
    // Each key falls back on its own: with RANGE=3 and CLKOUT=99 the missing DOWNLOADFILE stays
    // empty, and with RANGE=1000 alone CLKOUT stays 3000.
    const Case cases[] = {
        {"no file", std::nullopt, {5, 3000, ""}},
        {"empty file", "", {5, 3000, ""}},
        {"0 keeps the built-in value",
         "[TEST_CONFIG]\nRANGE=0\n[DSP_CONFIG]\nCLKOUT=0\n",
         {5, 3000, ""}},
        {"empty values",
         "[TEST_CONFIG]\nRANGE=\n[DSP_CONFIG]\nCLKOUT=\nDOWNLOADFILE=\n",
         {5, 3000, ""}},
        {"all three",
         "[DSP_CONFIG]\r\nCLKOUT=1200\r\nDOWNLOADFILE=/opt/dsp "
         "files/テスト.idm\r\n[TEST_CONFIG]\r\nRANGE=12\r\n",
         {12, 1200, "/opt/dsp files/テスト.idm"}},
        {"names ignore case", "[test_config]\nrange=3\n[Dsp_Config]\nclkout=99\n", {3, 99, ""}},
        {"out of range values are kept", "[TEST_CONFIG]\nRANGE=1000\n", {1000, 3000, ""}},
        {"keys in the wrong section",
         "[TEST_CONFIG]\nCLKOUT=5\n[DSP_CONFIG]\nRANGE=9\n",
         {5, 3000, ""}},
    };
    std::string path = awkwardDir() + "/read.ini";
    for (const auto& c : cases) {
        // Without this, the "no file" case could pick up a file left by an earlier run, and each
        // later case the one before it.
        std::filesystem::remove(platform::pathFromUtf8(path));
        if (c.file) writeTextFile(path, *c.file);
        ConfiguredSession s(path);
        EXPECT_EQ(s.settings(), c.expected) << c.name;
    }
}

TEST(Configuration, CompareLogLimit) {
    // A value that is no 32-bit number keeps the built-in limit, and the status line names
    // the file, the line and the value passed over (its control characters escaped).
    struct Case {
        std::optional<std::string> file;
        uint32_t expected;
        std::string ignored;  // what follows "PATH:" in the status line; "" for no line
    };
    const std::string rest = " ignored: not a number from 0 to 4294967295";
    const Case cases[] = {
        {std::nullopt, 1000, ""},
        {"[TEST_CONFIG]\nCMPLOGLIMIT=50\n", 50, ""},
        {"[TEST_CONFIG]\nCMPLOGLIMIT=0\n", 0, ""},  // every line, as the check always wrote them
        {"[TEST_CONFIG]\nCMPLOGLIMIT=0x20\n", 32, ""},
        {"[DSP_CONFIG]\nCMPLOGLIMIT=7\n", 1000, ""},
        {"[TEST_CONFIG]\nCMPLOGLIMIT=lots\n", 1000, "2: CMPLOGLIMIT \"lots\"" + rest},
        {"; lab\r\n[TEST_CONFIG]\r\nRANGE=5\r\nCMPLOGLIMIT = -1\r\n", 1000,
         "4: CMPLOGLIMIT \"-1\"" + rest},
        {"[TEST_CONFIG]\nCMPLOGLIMIT=abc\n", 1000, "2: CMPLOGLIMIT \"abc\"" + rest},
        {"[TEST_CONFIG]\nCMPLOGLIMIT=99999999999999\n", 1000,
         "2: CMPLOGLIMIT \"99999999999999\"" + rest},
        {"[TEST_CONFIG]\nCMPLOGLIMIT=1\x1b[2J\n", 1000, "2: CMPLOGLIMIT \"1\\x1b[2J\"" + rest},
    };
    std::string path = awkwardDir() + "/limit.ini";
    for (const auto& c : cases) {
        std::filesystem::remove(platform::pathFromUtf8(path));
        if (c.file) writeTextFile(path, *c.file);
        ConfiguredSession s(path);
        EXPECT_EQ(s.session().session().memory().targetMemoryParams().mismatchLogLimit, c.expected)
            << c.file.value_or("<no file>");
        // For "lots" the expected status line is the path, then ":2: CMPLOGLIMIT "lots"" and the
        // common ending; an accepted or absent value must leave the line empty.
        EXPECT_EQ(s.session().statusLine(), c.ignored.empty() ? "" : path + ":" + c.ignored)
            << c.file.value_or("<no file>");
    }
}

TEST(Configuration, FileThatIsNotReadIsNamedAndTheBuiltInValuesStay) {
    std::string big = awkwardDir() + "/big.ini";
    writeTextFile(big, "[TEST_CONFIG]\nRANGE=7\n");
    // One byte over the limit is enough for refusal. The file still begins with a valid RANGE=7,
    // so a tolerance of 5 shows that not even its beginning was used.
    std::filesystem::resize_file(platform::pathFromUtf8(big), platform::kTextFileLimit + 1);
    std::vector<std::pair<std::string, std::string>> cases = {
        {big, "cannot be read: larger than 16 MiB"},
    };
#ifndef _WIN32
    std::string fifo = awkwardDir() + "/fifo.ini";
    // mkfifo fails when the name exists, as it would after an earlier run.
    std::filesystem::remove(platform::pathFromUtf8(fifo));
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // reader that did not look at the file type first could hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({fifo, "cannot be read: not a regular file"});
#endif
    for (const auto& [path, why] : cases) {
        ConfiguredSession s(path);
        EXPECT_EQ(s.settings(), (Settings{5, 3000, ""})) << path;
        // The 0 stands in the place of a line number, since the file as a whole is refused and no
        // single line is to blame.
        EXPECT_EQ(s.session().statusLine(),
                  path + ":0: " + why + "; the built-in settings are used");
    }
}

TEST(Configuration, WriteAndReadBack) {
    struct Case {
        const char* name;
        std::optional<std::string> before;
        Settings values;
        std::string after;
    };
    // In "other content kept" CLKOUT is replaced where it stands, the missing DOWNLOADFILE goes to
    // the end of its section after EXTRA, and the missing [TEST_CONFIG] goes to the end of the
    // file. The new lines take the CRLF of the existing ones; a new file gets plain LF.
    const Case cases[] = {
        {"no file",
         std::nullopt,
         {5, 3000, ""},
         "[TEST_CONFIG]\nRANGE=5\n[DSP_CONFIG]\nCLKOUT=3000\nDOWNLOADFILE=\n"},
        {"other content kept",
         "; operator notes\r\n[OTHER]\r\nX=1\r\n[DSP_CONFIG]\r\nCLKOUT=1\r\nEXTRA=y\r\n",
         {8, 1200, "/a b/日本語.idm"},
         "; operator "
         "notes\r\n[OTHER]\r\nX=1\r\n[DSP_CONFIG]\r\nCLKOUT=1200\r\nEXTRA=y\r\nDOWNLOADFILE=/a "
         "b/日本語.idm\r\n"
         "[TEST_CONFIG]\r\nRANGE=8\r\n"},
        {"RANGE=0 is written back as 5",
         "[TEST_CONFIG]\nRANGE=0\n",
         {5, 3000, ""},
         "[TEST_CONFIG]\nRANGE=5\n[DSP_CONFIG]\nCLKOUT=3000\nDOWNLOADFILE=\n"},
    };
    std::string path = awkwardDir() + "/write.ini";
    for (const auto& c : cases) {
        std::filesystem::remove(platform::pathFromUtf8(path));
        if (c.before) writeTextFile(path, *c.before);
        {
            // The session reads the old file first, so the values under test are set afterwards
            // and replace what it read.
            ConfiguredSession s(path);
            s.session().session().externalLoop().connectorLoopParams().tolerancePercent =
                c.values.tolerance;
            s.session().session().loopback().setClkoutWait(c.values.clkout);
            s.session().session().memory().setDspFilePath(c.values.dspFile);
            WriteConfiguration(s.session().session());
        }
        // The whole text is compared, so the order of sections and keys and the line ends count as
        // well.
        EXPECT_EQ(readTextFile(path), c.after) << c.name;
        ConfiguredSession next(path);
        EXPECT_EQ(next.settings(), c.values) << c.name;
    }
}

TEST(Configuration, ReadOnlyFileStaysAndTheQuitSaysSoOnce) {
    std::string path = awkwardDir() + "/readonly.ini";
    const std::string contents = "[TEST_CONFIG]\r\nRANGE=7\r\n";
    std::filesystem::remove(platform::pathFromUtf8(path));
    writeTextFile(path, contents);
    std::filesystem::permissions(platform::pathFromUtf8(path),
                                 std::filesystem::perms::owner_read |
                                     std::filesystem::perms::group_read |
                                     std::filesystem::perms::others_read);
    ConfiguredSession s(path);
    // The value differs from the file's 7, so a write that got through would show in the contents.
    s.session().session().externalLoop().connectorLoopParams().tolerancePercent = 9;
    // Quitting closes the dialog here, and the destructor still calls teardown() and destroy()
    // afterwards, so both have to accept a session that has already ended.
    s.session().userClick(mainwin::Quit);
    EXPECT_FALSE(s.session().isOpen()) << "TP終了 ends the program all the same";
    auto boxes = s.backend().boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "設定を保存できませんでした。\n" + path + "\n読み取り専用のファイルです。");
    EXPECT_EQ(readTextFile(path), contents);
    // Write permission is given back so that a later run can replace the file.
    std::filesystem::permissions(platform::pathFromUtf8(path), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

TEST(Configuration, ShiftJisFileFromTheWorkstation) {
    // Written there: CRLF, a Shift-JIS path (テスト, and 表 whose second byte is '\\').
    std::string path = awkwardDir() + "/sjis.ini";
    const std::string contents =
        "[TEST_CONFIG]\r\nRANGE=8\r\n[DSP_CONFIG]\r\nCLKOUT=1500\r\n"
        "DOWNLOADFILE=C:\\\x83\x65\x83\x58\x83\x67\\\x95\x5C.idm\r\n";
    writeTextFile(path, contents);
    {
        ConfiguredSession s(path);
        // The path arrives as UTF-8, and the second byte of 表 is not taken for a separator.
        EXPECT_EQ(s.settings(), (Settings{8, 1500, "C:\\テスト\\表.idm"}));
        s.session().session().loopback().setClkoutWait(1600);
        EXPECT_TRUE(WriteConfiguration(s.session().session()));
    }
    std::string expected = contents;
    // Only the four digits of CLKOUT may differ. The path is expected back in its original
    // Shift-JIS bytes, although the session holds it as UTF-8.
    expected.replace(expected.find("1500"), 4, "1600");
    EXPECT_EQ(readTextFile(path), expected) << "still Shift-JIS with CRLF";
}

TEST(Configuration, HeadlessRunReadsButNeverWrites) {
    std::string path = awkwardDir() + "/headless.ini";
    // A write would show here: it would add the missing [DSP_CONFIG] section, as the write test's
    // expected files have it.
    const std::string contents = "[TEST_CONFIG]\nRANGE = 0009\n";
    writeTextFile(path, contents);
    std::string error;
    auto cl = parseCommandLine({"--headless", "リセット"}, error);
    ASSERT_TRUE(cl) << error;
    auto board = SimBoard::create("", error);
    ASSERT_TRUE(board);
    // The run's output is captured only to keep it out of the test's own; the text is dropped.
    testing::internal::CaptureStdout();
    int rc = runHeadless(*cl, *board, path);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readTextFile(path), contents);
}
