// The probe of the profile differential test: the cases run through our own profile code,
// on the machine it was built for (Linux, or Windows under Wine). The oracle
// (oracle_main.cpp) runs the same cases through the platform's profile calls.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ini_profile.h"
#include "profile_cases.h"

namespace {

// Paths are UTF-8 in our code, on Windows too.
std::filesystem::path fsPath(const std::string& path) {
    return std::filesystem::path(reinterpret_cast<const char8_t*>(path.c_str()));
}

class OurCalls : public profile_cases::Calls {
  public:
    uint32_t readInt(const std::string& path, const std::string& section, const std::string& key,
                     uint32_t defaultValue) override {
        return platform::readProfileInt(path, section, key, defaultValue);
    }
    std::string readString(const std::string& path, const std::string& section,
                           const std::string& key, unsigned size) override {
        return platform::readProfileString(path, section, key, "", size);
    }
    bool write(const std::string& path, const std::string& section, const std::string& key,
               const std::string& value) override {
        return platform::writeProfileString(path, section, key, value);
    }
    bool setReadOnly(const std::string& path) override {
#ifdef _WIN32
        return SetFileAttributesW(fsPath(path).c_str(), FILE_ATTRIBUTE_READONLY) != 0;
#else
        return ::chmod(path.c_str(), 0444) == 0;
#endif
    }
    bool copyFile(const std::string& from, const std::string& to) override {
        std::error_code ec;
        return std::filesystem::copy_file(fsPath(from), fsPath(to),
                                          std::filesystem::copy_options::overwrite_existing, ec);
    }
    void removeFile(const std::string& path) override {
        std::error_code ec;
#ifdef _WIN32
        SetFileAttributesW(fsPath(path).c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
        std::filesystem::remove(fsPath(path), ec);
    }
    std::string join(const std::string& dir, const std::string& name) override {
#ifdef _WIN32
        return dir + "\\" + name;
#else
        return dir + "/" + name;
#endif
    }
};

// Under Wine the test script passes Unix paths: they are the paths of drive Z:.
std::string nativePath(std::string path) {
#ifdef _WIN32
    if (!path.empty() && path[0] == '/') {
        for (char& c : path)
            if (c == '/') c = '\\';
        path = "Z:" + path;
    }
#endif
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || (std::string(argv[1]) != "run" && std::string(argv[1]) != "reread")) {
        std::fprintf(stderr, "usage: profile_probe run|reread CASES CORPUS WORK\n");
        return 64;
    }
    std::ifstream in(fsPath(nativePath(argv[2])), std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "profile_probe: cannot read %s\n", argv[2]);
        return 66;
    }
    std::string cases((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string corpus = nativePath(argv[3]), work = nativePath(argv[4]);
    std::filesystem::create_directories(fsPath(work));
    OurCalls calls;
    std::string out =
        profile_cases::run(calls, cases, corpus, work, std::string(argv[1]) == "reread");
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
