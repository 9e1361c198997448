#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include "platform/windows_api.h"
#include "platform/windows_text.h"
// after windows.h, which it needs
#include <io.h>
#include <shellapi.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace platform {

std::filesystem::path pathFromUtf8(std::string_view utf8) {
    // The char8_t copy marks the bytes as UTF-8; from plain char, Windows would read them in the
    // ANSI code page.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8FromPath(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::FILE* openFile(const std::string& path, const char* mode) {
#ifdef _WIN32
    return _wfopen(wideFromUtf8(path).c_str(), wideFromUtf8(mode).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

bool isRegularFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(pathFromUtf8(path), ec);
}

bool replaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
    return MoveFileExW(wideFromUtf8(from).c_str(), wideFromUtf8(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

namespace {

// Forces the bytes to the disk before the rename makes them the file: a power cut after it
// must not leave an empty file under the target's name.
bool syncFile(std::FILE* file) {
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return ::fsync(fileno(file)) == 0 || errno == EINVAL;  // a pipe or device has nothing to sync
#endif
}

// Writes bytes into an open stream; errno says why not.
bool writeAll(std::FILE* file, std::string_view bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
           std::fflush(file) == 0;
}

}  // namespace

bool writeFileReplacing(const std::string& path, std::string_view bytes, std::string* reason,
                        bool* created) {
    return writeFileReplacingWith(
        path, [bytes](const std::function<bool(std::string_view)>& sink) { return sink(bytes); },
        reason, created);
}

bool writeFileReplacingWith(const std::string& path, const ContentProducer& produce,
                            std::string* reason, bool* created) {
    // A producer that stops without a failed write (its source went away) leaves errno as
    // it was: EIO stands for it.
    auto writeAll = [&produce](std::FILE* file) {
        bool written = true;
        errno = 0;
        bool whole = produce([&](std::string_view piece) {
            written = platform::writeAll(file, piece);
            return written;
        });
        if (written && !whole) errno = EIO;
        return written && whole;
    };
    if (created) *created = false;
    auto fail = [&](int error) {
        if (reason) *reason = std::strerror(error != 0 ? error : EIO);
        return false;
    };
    std::error_code ec;
    std::filesystem::path target = pathFromUtf8(path);
    // A link is followed: the file it names is replaced, and the link stays.
    if (std::filesystem::is_symlink(target, ec)) {
        auto resolved = std::filesystem::canonical(target, ec);
        if (!ec) target = resolved;
    }
    const auto status = std::filesystem::status(target, ec);
    if (std::filesystem::is_directory(status)) return fail(EISDIR);
    const std::string name = utf8FromPath(target);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        // A device or a pipe (/dev/full, /dev/stdout) is written in place: there is nothing
        // to rename over it, and renaming would replace the device node itself.
        std::FILE* file = openFile(name, "wb");
        if (!file) return fail(errno);
        if (created) *created = true;
        bool ok = writeAll(file);
        int error = errno;
        if (std::fclose(file) != 0 && ok) {
            ok = false;
            error = errno;
        }
        return ok || fail(error);
    }
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(::getpid());
#endif
    const std::string temp = name + ".new" + std::to_string(pid);
    std::FILE* file = openFile(temp, "wb");
    if (!file) return fail(errno);
    if (created) *created = true;
#ifndef _WIN32
    // A replaced file keeps its permissions (a report a group reads stays readable to it).
    struct stat old {};
    if (std::filesystem::exists(status) && ::stat(name.c_str(), &old) == 0)
        ::fchmod(fileno(file), old.st_mode & 07777);
#endif
    bool ok = writeAll(file) && syncFile(file);
    int error = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && !replaceFile(temp, name)) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        removeFile(temp);
        return fail(error);
    }
    return true;
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(pathFromUtf8(a), pathFromUtf8(b), ec) && !ec;
}

bool removeFile(const std::string& path) {
    std::error_code ec;
    // False also when there was nothing to remove.
    return std::filesystem::remove(pathFromUtf8(path), ec);
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    // An absolute name displaces dir altogether, as the path operator defines it.
    return utf8FromPath(pathFromUtf8(dir) / pathFromUtf8(name));
}

std::string directoryOf(const std::string& path) {
#ifdef _WIN32
    // The colon counts as a cut, so "C:plan.ini" gives "C:".
    auto cut = path.find_last_of("/\\:");
#else
    auto cut = path.find_last_of('/');
#endif
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string executablePath(const std::string& fallback) {
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return fallback;
        // A path that does not fit is cut and n equals the buffer size, so only a smaller n is a
        // whole path. The buffer goes from 260 to 520 to 1040 characters until it fits.
        if (n < buffer.size()) return utf8FromWide(std::wstring_view(buffer.data(), n));
        buffer.resize(buffer.size() * 2);  // long paths (\\?\ prefixed) exceed MAX_PATH
    }
#else
    std::vector<char> buffer(4096);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    // readlink writes no terminating zero, so the length comes from n.
    if (n > 0) return std::string(buffer.data(), static_cast<std::size_t>(n));
    return fallback;
#endif
}

std::string currentDirectory() {
    std::error_code ec;
    auto dir = std::filesystem::current_path(ec);
    return ec ? std::string() : utf8FromPath(dir);
}

bool setCurrentDirectory(const std::string& path) {
    std::error_code ec;
    std::filesystem::current_path(pathFromUtf8(path), ec);
    return !ec;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
#ifdef _WIN32
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        std::vector<std::string> args;
        for (int i = 1; i < count; ++i) args.push_back(utf8FromWide(wide[i]));
        LocalFree(wide);
        return args;
    }
#endif
    // With argc 0 there is no program name to skip, and the range stays empty.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::optional<std::string> environmentVariable(const char* name) {
#ifdef _WIN32
    const wchar_t* value = _wgetenv(wideFromUtf8(name).c_str());
    if (!value) return std::nullopt;
    return utf8FromWide(value);
#else
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
#endif
}

}  // namespace platform
