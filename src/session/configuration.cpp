#include "session/configuration.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/file_read.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/ini_profile.h"
#include "platform/user_folders.h"
#include "session/session.h"

std::string configurationPathFor(const std::string& executablePath) {
    std::string dir = platform::directoryOf(executablePath);
    return (dir.empty() ? std::string("./") : dir) + "zorvanetp.ini";
}

std::string configurationPath(const std::string& executablePath) {
    std::string beside = configurationPathFor(executablePath);
    std::string dir = beside.substr(0, beside.size() - std::string("zorvanetp.ini").size());
    // An installed program keeps its settings in the user's folder.
    if (!platform::isPackageProgramFolder(dir) && platform::isWritableFolder(dir)) return beside;
    // Nowhere better: the write then fails and TP終了 says so.
    auto folder = platform::userConfigurationFolder();
    return folder ? platform::joinPath(*folder, "zorvanetp.ini") : beside;
}

// A session without a configuration path (tests, tools) neither reads nor writes a file.

void ReadConfiguration(Session& session) {
    const std::string& path = session.configPath();
    if (path.empty()) return;
    // A file that is there but is not read (too large, a FIFO) leaves the built-in values;
    // the operator is told, as of a value passed over below.
    const auto contents = platform::readWholeFile(path);
    if (!contents && errno != ENOENT)
        session.noteForOperator(path + ":0: " + platform::cannotBeRead(errno) +
                                "; the built-in settings are used");
    // 0 cannot come from the file: it stands for "not set" and keeps the built-in value.
    if (uint32_t range = platform::readProfileInt(path, "TEST_CONFIG", "RANGE", 0); range != 0)
        session.externalLoop().connectorLoopParams().tolerancePercent = range;
    // CMPLOGLIMIT: the compare's log lines per bank; present with 0 means every line.
    // A value that is no number keeps the built-in limit, and the operator is told which line
    // was passed over (below the window, or on standard error for a headless run).
    std::string limit = platform::readProfileString(path, "TEST_CONFIG", "CMPLOGLIMIT", "", 32);
    if (auto value = platform::parseStrictUint(limit)) {
        session.memory().targetMemoryParams().mismatchLogLimit = *value;
    } else if (contents) {
        if (auto line = platform::profileValueLine(*contents, "TEST_CONFIG", "CMPLOGLIMIT"))
            session.noteForOperator(path + ":" + std::to_string(*line) + ": CMPLOGLIMIT \"" +
                                    platform::shownName(limit) +
                                    "\" ignored: not a number from 0 to 4294967295");
    }
    if (uint32_t clkout = platform::readProfileInt(path, "DSP_CONFIG", "CLKOUT", 0); clkout != 0)
        session.loopback().setClkoutWait(clkout);
    std::string file = platform::readProfileString(path, "DSP_CONFIG", "DOWNLOADFILE", "", 256);
    if (!file.empty()) session.memory().setDspFilePath(file);
}

bool WriteConfiguration(Session& session, std::string* error) {
    const std::string& path = session.configPath();
    if (path.empty()) return true;
    std::error_code ignored;
    std::filesystem::create_directories(platform::pathFromUtf8(path).parent_path(), ignored);
    // All three are tried even after one fails: a path the file's encoding cannot hold must
    // not keep the two numbers from being saved. The first reason is the one reported.
    bool saved = true;
    auto write = [&](std::string_view section, std::string_view key, const std::string& value) {
        std::string why;
        if (platform::writeProfileString(path, section, key, value, &why)) return;
        if (saved && error) *error = why;
        saved = false;
    };
    write("TEST_CONFIG", "RANGE",
          std::to_string(
              static_cast<int32_t>(session.externalLoop().connectorLoopParams().tolerancePercent)));
    write("DSP_CONFIG", "CLKOUT",
          std::to_string(static_cast<int32_t>(session.loopback().clkoutWait())));
    write("DSP_CONFIG", "DOWNLOADFILE", session.memory().dspFilePath());
    return saved;
}
