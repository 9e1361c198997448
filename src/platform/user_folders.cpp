/*
 * Finds the user's data and configuration folders from environment variables, and answers
 * questions about a folder and the host. The folder functions only build a path: they neither
 * create it nor check that it exists, and they give nullopt when no usable variable is set.
 */
#include "platform/user_folders.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/files.h"

namespace platform {

namespace {

#ifndef _WIN32
// An XDG folder variable counts only as an absolute path; else the folder under HOME.
std::optional<std::string> xdgFolder(const char* variable, const char* underHome) {
    if (auto xdg = environmentVariable(variable); xdg && !xdg->empty() && (*xdg)[0] == '/')
        return *xdg + "/zorvanetp";
    // An empty HOME counts as unset, since the path would otherwise start at the root.
    if (auto home = environmentVariable("HOME"); home && !home->empty())
        return *home + "/" + underHome + "/zorvanetp";
    return std::nullopt;
}
#endif

}  // namespace

std::optional<std::string> userDataFolder() {
#ifdef _WIN32
    // The wide environment: a Japanese user name is in this path on many workstations.
    if (auto local = environmentVariable("LOCALAPPDATA"); local && !local->empty())
        return *local + "\\ZorvaneTP";
    return std::nullopt;
#else
    return xdgFolder("XDG_DATA_HOME", ".local/share");
#endif
}

std::optional<std::string> userConfigurationFolder() {
#ifdef _WIN32
    return std::nullopt;
#else
    return xdgFolder("XDG_CONFIG_HOME", ".config");
#endif
}

bool isWritableFolder(const std::string& dir) {
#ifdef _WIN32
    return ::_waccess(pathFromUtf8(dir).c_str(), 2) == 0;
#else
    return ::access(dir.c_str(), W_OK) == 0;
#endif
}

bool isPackageProgramFolder(const std::string& dir) {
#ifdef _WIN32
    (void)dir;
    return false;
#else
    // The slash at the end keeps "/optional/x" from matching "/opt/". Only the text is compared,
    // so links are not followed.
    for (const char* prefix : {"/usr/", "/bin/", "/sbin/", "/opt/"})
        if (dir.rfind(prefix, 0) == 0) return true;
    return false;
#endif
}

std::string hostName() {
#ifdef _WIN32
    return environmentVariable("COMPUTERNAME").value_or("");
#else
    // Zero-filled with the last byte held back, so the name is terminated even if gethostname cuts
    // it short.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
#endif
}

}  // namespace platform
