#include "app/window_module.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

constexpr const char* kWindowModuleInstallDir = ZORVANE_WINDOW_MODULE_DIR;

bool fileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

}  // namespace

const WindowModule* loadWindowModule(const std::string& exe, std::string& why) {
    const std::string dir = exe.substr(0, exe.find_last_of('/') + 1);
    const std::string parent =
        dir.empty() ? "" : dir.substr(0, dir.find_last_of('/', dir.size() - 2) + 1);
    // Beside the program first, so a build or a copied folder uses its own module.
    const std::string candidates[] = {
        dir + kWindowModuleFile,
        parent + kWindowModuleInstallDir + "/" + kWindowModuleFile,
    };
    const std::string* found = nullptr;
    for (const auto& path : candidates)
        if (fileExists(path)) {
            found = &path;
            break;
        }
    if (!found) {
        why = std::string("the window module ") + kWindowModuleFile + " is neither in " +
              dir.substr(0, dir.size() - 1) + " nor in " + parent + kWindowModuleInstallDir;
        return nullptr;
    }
    // RTLD_NOW: a module that does not fit this program fails here, with its reason, and
    // never later inside the window.
    void* handle = dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        why = "the window module " + *found + " cannot be loaded: " + (reason ? reason : "");
        return nullptr;
    }
    using Entry = const WindowModule* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, kWindowModuleEntry));
    const WindowModule* module = entry ? entry() : nullptr;
    if (!module || !module->runWindow || !module->showStartupStopBox) {
        why = "the window module " + *found + " has no entry " + kWindowModuleEntry;
        return nullptr;
    }
    // Kept loaded to the end: the window's objects and threads may outlive any one call.
    return module;
}
