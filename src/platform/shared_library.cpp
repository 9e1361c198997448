#include "platform/shared_library.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <set>

#include "platform/file_read.h"
#include "platform/files.h"

#ifdef _WIN32
#include "platform/windows_api.h"
#include "platform/windows_text.h"
#else
#include <dlfcn.h>
#endif

namespace platform {

namespace {

uint32_t le32(const std::string& b, std::size_t at) {
    if (at + 4 > b.size()) return 0;
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, std::size_t at) {
    if (at + 2 > b.size()) return 0;
    return static_cast<uint16_t>(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

}  // namespace

std::vector<std::string> importedDlls(const std::string& path) {
    std::vector<std::string> names;
    std::FILE* f = openFileForReading(path);
    if (!f) return names;
    std::string bytes;
    char buffer[65536];
    // A DLL the program might load is a few MB at most; a larger file is read no further.
    for (std::size_t n;
         (n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && bytes.size() < (64u << 20);)
        bytes.append(buffer, n);
    std::fclose(f);
    if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return names;
    std::size_t pe = le32(bytes, 0x3C);
    if (pe + 24 > bytes.size() || std::memcmp(bytes.data() + pe, "PE\0\0", 4) != 0) return names;
    unsigned sections = le16(bytes, pe + 6);
    std::size_t optional = pe + 24, optionalSize = le16(bytes, pe + 20);
    uint16_t magic = le16(bytes, optional);
    // The import table is the second data directory of either optional header.
    std::size_t directories = optional + (magic == 0x20b ? 112 : magic == 0x10b ? 96 : 0);
    if (directories == optional || directories + 16 > bytes.size()) return names;
    uint32_t importRva = le32(bytes, directories + 8);
    std::size_t table = optional + optionalSize;
    auto offsetOf = [&](uint32_t rva) -> std::size_t {
        for (unsigned i = 0; i < sections; ++i) {
            std::size_t s = table + i * 40;
            uint32_t size = std::max(le32(bytes, s + 8), le32(bytes, s + 16));
            uint32_t start = le32(bytes, s + 12);
            if (rva >= start && rva < start + size) return rva - start + le32(bytes, s + 20);
        }
        return 0;
    };
    std::size_t descriptor = importRva ? offsetOf(importRva) : 0;
    for (; descriptor && descriptor + 20 <= bytes.size(); descriptor += 20) {
        uint32_t nameRva = le32(bytes, descriptor + 12);
        if (nameRva == 0) break;
        std::size_t at = offsetOf(nameRva);
        if (at == 0 || at >= bytes.size()) break;
        std::size_t end = bytes.find('\0', at);
        if (end == std::string::npos) break;
        names.push_back(bytes.substr(at, end - at));
    }
    return names;
}

#ifdef _WIN32

namespace {

std::string systemMessage(DWORD code) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (n > 0 && text) message = utf8FromWide(std::wstring_view(text, n));
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code)
                           : message + " (error " + std::to_string(code) + ")";
}

std::string systemFolder() {
    wchar_t buffer[MAX_PATH];
    UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? utf8FromWide(std::wstring_view(buffer, n)) : std::string();
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The first import of path, or of a DLL it finds in one of the non-system folders, that is
// in none of the folders. Names seen are skipped: DLLs import each other.
std::string firstMissing(const std::string& path, const std::vector<std::string>& folders,
                         const std::string& system, std::set<std::string>& seen) {
    for (const std::string& name : importedDlls(path)) {
        std::string key = lower(name);
        // The API sets are names the loader resolves itself, files of no folder.
        if (key.rfind("api-ms-", 0) == 0 || key.rfind("ext-ms-", 0) == 0) continue;
        if (!seen.insert(key).second) continue;
        std::string found;
        for (const std::string& folder : folders)
            if (isRegularFile(joinPath(folder, name))) {
                found = joinPath(folder, name);
                break;
            }
        if (found.empty() && isRegularFile(joinPath(system, name))) continue;
        if (found.empty()) return name;
        std::string deeper = firstMissing(found, folders, system, seen);
        if (!deeper.empty()) return deeper;
    }
    return {};
}

}  // namespace

std::string whyDllNotLoaded(const std::string& path, unsigned long code,
                            const std::vector<std::string>& folders) {
    if (code == ERROR_MOD_NOT_FOUND && isRegularFile(path)) {
        std::vector<std::string> where{directoryOf(path)};
        for (const std::string& folder : folders) {
            bool known = folder.empty();
            for (const std::string& w : where) known = known || lower(w) == lower(folder);
            if (!known) where.push_back(folder);
        }
        std::string system = systemFolder();
        std::set<std::string> seen;
        std::string missing = firstMissing(path, where, system, seen);
        if (!missing.empty()) {
            std::string in = where.front();
            for (std::size_t i = 1; i < where.size(); ++i) in += ", " + where[i];
            return "a DLL it needs is missing: " + missing + " is neither in " + in +
                   " nor in the system folder";
        }
    }
    return systemMessage(code);
}

SharedLibrary::~SharedLibrary() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

std::unique_ptr<SharedLibrary> SharedLibrary::open(const std::string& name, std::string& error,
                                                   bool& notFound) {
    std::string folder = directoryOf(executablePath());
    std::string file = folder + name;
    notFound = !isRegularFile(file);
    if (notFound) {
        error = name + " is not beside " + executablePath();
        return nullptr;
    }
    // By full path: the file there, and what it imports from its own folder (the program's)
    // and the system folder only.
    DWORD previous = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous);
    HMODULE module =
        LoadLibraryExW(wideFromUtf8(file).c_str(), nullptr,
                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    DWORD code = module ? 0 : GetLastError();
    SetThreadErrorMode(previous, nullptr);
    if (!module) {
        error = file + " cannot be loaded: " + whyDllNotLoaded(file, code);
        return nullptr;
    }
    std::unique_ptr<SharedLibrary> library(new SharedLibrary);
    library->handle_ = module;
    library->path_ = file;
    return library;
}

SharedLibrary::Entry SharedLibrary::symbol(const char* name) const {
    return reinterpret_cast<Entry>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

#else

SharedLibrary::~SharedLibrary() {
    if (handle_) dlclose(handle_);
}

std::unique_ptr<SharedLibrary> SharedLibrary::open(const std::string& name, std::string& error,
                                                   bool& notFound) {
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : name + " cannot be loaded";
        // dlopen tells no code: its message for a file in no folder of the search.
        notFound = error.find("No such file") != std::string::npos;
        return nullptr;
    }
    notFound = false;
    std::unique_ptr<SharedLibrary> library(new SharedLibrary);
    library->handle_ = handle;
    library->path_ = name;
    return library;
}

SharedLibrary::Entry SharedLibrary::symbol(const char* name) const {
    // POSIX makes a function's address from dlsym one that converts to its type.
    return reinterpret_cast<Entry>(dlsym(handle_, name));
}

#endif

}  // namespace platform
