// The configuration file: the profile reading and writing rules, and the three settings.
#include "session/configuration.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/command_line.h"
#include "app/headless_run.h"
#include "platform/ini_profile.h"
#include "session/main_test_dialog.h"
#include "session/qt_window_fixture.h"
#include "sim/sim_board.h"
#include "support/fake_board.h"
#include "support/scratch.h"
#include "ui/headless_backend.h"

namespace {

// A directory whose path has a blank and Japanese characters, as an operator's may.
std::string awkwardDir() {
    std::string dir = scratchPath("設定 テスト");
    std::filesystem::create_directories(dir);
    return dir;
}

struct Settings {
    uint32_t tolerance, clkout;
    std::string dspFile;
    bool operator==(const Settings&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Settings& s) {
    return out << "{" << s.tolerance << ", " << s.clkout << ", \"" << s.dspFile << "\"}";
}

// A session created (window initialisation run) with a configuration path.
class ConfiguredSession {
  public:
    explicit ConfiguredSession(const std::string& path) {
        ui::setBackend(&backend_);
        session_ = std::make_unique<MainTestDialog>(board_);
        session_->configPath = path;
        session_->create();
    }
    ~ConfiguredSession() {
        session_->teardown();
        session_->destroy();
        session_.reset();
        ui::setBackend(nullptr);
    }
    MainTestDialog& session() { return *session_; }
    Settings settings() const {
        return {session_->connectorLoopParams.tolerancePercent, session_->clkoutWait,
                session_->dspFilePath};
    }

  private:
    ui::HeadlessBackend backend_;
    FakeBoard board_;
    std::unique_ptr<MainTestDialog> session_;
};

}  // namespace

TEST(IniProfile, WriteChangesOneKeyAndKeepsTheRest) {
    struct Case {
        const char* name;
        std::string in, section, key, value, out;
    };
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
        {"byte order mark kept", "\xEF\xBB\xBF[S]\nK=1\n", "S", "K", "2", "\xEF\xBB\xBF[S]\nK=2\n"},
        {"Japanese value", "[S]\nK=1\n", "S", "K", "/作業 場/テスト.idm",
         "[S]\nK=/作業 場/テスト.idm\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::withProfileValue(c.in, c.section, c.key, c.value), c.out) << c.name;
}

TEST(IniProfile, ReadsValues) {
    const std::string file =
        "orphan=1\n[A]\r\nKey = spaced value  \r\nEmpty=\r\nQuoted=\"a "
        "b\"\r\nNoEquals\r\n[a]\r\nKey=second\r\n";
    struct Case {
        std::string section, key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"A", "Key", "spaced value"}, {"a", "KEY", "spaced value"},   {"A", "Empty", ""},
        {"A", "Quoted", "a b"},       {"A", "NoEquals", ""},          {"A", "orphan", std::nullopt},
        {"B", "Key", std::nullopt},   {"A", "Missing", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::profileValue(file, c.section, c.key), c.value)
            << c.section << "." << c.key;
}

TEST(IniProfile, IntegerRead) {
    const std::pair<std::string, uint32_t> cases[] = {
        {"<no file>", 77},         {"", 77},         {"RANGE=", 77},          {"RANGE=12", 12},
        {"RANGE=12abc", 12},       {"RANGE=abc", 0}, {"RANGE= 7 ", 7},        {"range=+4", 4},
        {"RANGE=-1", 0xFFFFFFFFu}, {"RANGE=0", 0},   {"RANGE=4294967297", 1},
    };
    std::string path = scratchPath("profile_int.ini");
    for (const auto& [line, expected] : cases) {
        std::filesystem::remove(path);
        if (line != "<no file>") writeTextFile(path, "[TEST_CONFIG]\n" + line + "\n");
        EXPECT_EQ(platform::readProfileInt(path, "TEST_CONFIG", "RANGE", 77), expected) << line;
    }
}

TEST(IniProfile, StringReadKeepsAtMost255Bytes) {
    std::string path = scratchPath("profile_string.ini");
    std::string ascii(300, 'a');
    writeTextFile(path, "[S]\nK=" + ascii + "\n");
    EXPECT_EQ(platform::readProfileString(path, "S", "K", "", 256), std::string(255, 'a'));
    // 85 three-byte characters are 255 bytes; one more would be cut in half.
    std::string japanese;
    for (int i = 0; i < 86; ++i) japanese += "テ";
    writeTextFile(path, "[S]\nK=" + japanese + "\n");
    std::string read = platform::readProfileString(path, "S", "K", "", 256);
    EXPECT_EQ(read.size(), 255u);
    EXPECT_EQ(read, japanese.substr(0, 255));
    writeTextFile(path, "[S]\nK=" + japanese.substr(0, 3 * 84) + "ab" + "\n");
    EXPECT_EQ(platform::readProfileString(path, "S", "K", "", 256).size(), 254u)
        << "a half character is dropped";
    EXPECT_EQ(platform::readProfileString(path, "S", "Missing", "dflt"), "dflt");
}

TEST(IniProfile, FileWriteInAwkwardPathAndRefusedLineBreak) {
    std::string path = awkwardDir() + "/zorvanetp.ini";
    std::filesystem::remove(path);
    EXPECT_TRUE(platform::writeProfileString(path, "S", "K", "1"));
    EXPECT_TRUE(platform::writeProfileString(path, "S", "K", "2"));
    EXPECT_EQ(readTextFile(path), "[S]\nK=2\n");
    EXPECT_FALSE(platform::writeProfileString(path, "S", "K", "x\n[T]\nK=injected"));
    EXPECT_EQ(readTextFile(path), "[S]\nK=2\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
}

TEST(Configuration, PathNextToTheExecutable) {
    EXPECT_EQ(configurationPathFor("/opt/テスト 機/bin/zorvanetp"),
              "/opt/テスト 機/bin/zorvanetp.ini");
    EXPECT_EQ(configurationPathFor("zorvanetp"), "./zorvanetp.ini");
}

// An installed program's folder is not the user's to write: the file moves to the user's
// configuration folder, and the first TP終了 creates that folder.
TEST(Configuration, PathBesideTheExecutableOnlyWhereItsFolderIsWritable) {
    std::string writable = awkwardDir();
    std::string home = scratchPath("home");
    std::string xdg = scratchPath("xdg config");
    struct Case {
        const char* name;
        std::string exe;
        const char* xdgConfigHome;  // null: unset
        std::string expected;
    };
    const Case cases[] = {
        {"writable folder", writable + "/zorvanetp", xdg.c_str(), writable + "/zorvanetp.ini"},
        {"folder not writable", "/nonexistent/bin/zorvanetp", xdg.c_str(),
         xdg + "/zorvanetp/zorvanetp.ini"},
        {"no XDG_CONFIG_HOME", "/nonexistent/bin/zorvanetp", nullptr,
         home + "/.config/zorvanetp/zorvanetp.ini"},
        {"relative XDG_CONFIG_HOME is ignored", "/nonexistent/bin/zorvanetp", "rel",
         home + "/.config/zorvanetp/zorvanetp.ini"},
    };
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
        ConfiguredSession s(path);
        WriteConfiguration(s.session());
    }
    ConfiguredSession again(path);
    EXPECT_EQ(again.settings(), (Settings{5, 3000, ""}));
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(Configuration, ReadAtStart) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        Settings expected;
    };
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
        std::filesystem::remove(path);
        if (c.file) writeTextFile(path, *c.file);
        ConfiguredSession s(path);
        EXPECT_EQ(s.settings(), c.expected) << c.name;
    }
}

TEST(Configuration, CompareLogLimit) {
    const std::pair<std::optional<std::string>, uint32_t> cases[] = {
        {std::nullopt, 1000},
        {"[TEST_CONFIG]\nCMPLOGLIMIT=50\n", 50},
        {"[TEST_CONFIG]\nCMPLOGLIMIT=0\n", 0},  // every line, as the check always wrote them
        {"[TEST_CONFIG]\nCMPLOGLIMIT=lots\n", 1000},
        {"[DSP_CONFIG]\nCMPLOGLIMIT=7\n", 1000},
    };
    std::string path = awkwardDir() + "/limit.ini";
    for (const auto& [file, expected] : cases) {
        std::filesystem::remove(path);
        if (file) writeTextFile(path, *file);
        ConfiguredSession s(path);
        EXPECT_EQ(s.session().targetMemoryParams.mismatchLogLimit, expected)
            << file.value_or("<no file>");
    }
}

TEST(Configuration, WriteAndReadBack) {
    struct Case {
        const char* name;
        std::optional<std::string> before;
        Settings values;
        std::string after;
    };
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
        std::filesystem::remove(path);
        if (c.before) writeTextFile(path, *c.before);
        {
            ConfiguredSession s(path);
            s.session().connectorLoopParams.tolerancePercent = c.values.tolerance;
            s.session().clkoutWait = c.values.clkout;
            s.session().dspFilePath = c.values.dspFile;
            WriteConfiguration(s.session());
        }
        EXPECT_EQ(readTextFile(path), c.after) << c.name;
        ConfiguredSession next(path);
        EXPECT_EQ(next.settings(), c.values) << c.name;
    }
}

TEST(Configuration, HeadlessRunReadsButNeverWrites) {
    std::string path = awkwardDir() + "/headless.ini";
    const std::string contents = "[TEST_CONFIG]\nRANGE = 0009\n";
    writeTextFile(path, contents);
    std::string error;
    auto cl = parseCommandLine({"--headless", "リセット"}, error);
    ASSERT_TRUE(cl) << error;
    auto board = SimBoard::create("", error);
    ASSERT_TRUE(board);
    testing::internal::CaptureStdout();
    int rc = runHeadless(*cl, *board, path);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readTextFile(path), contents);
}
