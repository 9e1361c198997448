/*
 * Looks up bare file names in an ordered list of folders kept in gDirectories. setDataDirectories
 * fills that list without a lock, so it must run before the lookups and not beside them; with an
 * empty list they find no shipped file. The checks in findDataFile and findDataSet accept a folder
 * too, while shippedDataFile takes regular files only.
 */
#include "platform/data_files.h"

#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace platform {

namespace {
std::vector<std::string> gDirectories;

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(pathFromUtf8(path), ec);
}
}  // namespace

void setDataDirectories(std::vector<std::string> directories) {
    gDirectories = std::move(directories);
}

const std::vector<std::string>& dataDirectories() { return gDirectories; }

std::string shippedDataFile(const std::string& name) {
    for (const auto& dir : gDirectories) {
        std::string candidate = joinPath(dir, name);
        if (isRegularFile(candidate)) return candidate;
    }
    return {};
}

std::string findDataFile(const std::string& name) {
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || exists(name)) return name;
    std::string shipped = shippedDataFile(name);
    return shipped.empty() ? name : shipped;
}

std::string findDataSet(const std::vector<std::string>& names) {
    for (const auto& name : names)
        if (exists(name)) return {};
    for (const auto& dir : gDirectories)
        for (const auto& name : names)
            if (exists(joinPath(dir, name))) return dir;
    return {};
}

std::string installedDataDirectoryFor(const std::string& executablePath) {
    auto slash = executablePath.find_last_of("/\\");
    // A name without a separator gives "./../share/zorvanetp"; "/opt/bin/tool" gives
    // "/opt/bin/../share/zorvanetp".
    std::string bin = slash == std::string::npos ? "." : executablePath.substr(0, slash);
    return bin + "/../share/zorvanetp";
}

}  // namespace platform
