// The probe of the profile differential test: the cases run through our own profile code,
// on the machine it was built for. The oracle (oracle_main.cpp) runs the same cases through
// the platform's profile calls.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ini_profile.h"
#include "profile_cases.h"

namespace {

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
    bool setReadOnly(const std::string& path) override { return ::chmod(path.c_str(), 0444) == 0; }
    bool copyFile(const std::string& from, const std::string& to) override {
        std::error_code ec;
        return std::filesystem::copy_file(from, to,
                                          std::filesystem::copy_options::overwrite_existing, ec);
    }
    void removeFile(const std::string& path) override {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    std::string join(const std::string& dir, const std::string& name) override {
        return dir + "/" + name;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || (std::string(argv[1]) != "run" && std::string(argv[1]) != "reread")) {
        std::fprintf(stderr, "usage: profile_probe run|reread CASES CORPUS WORK\n");
        return 64;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "profile_probe: cannot read %s\n", argv[2]);
        return 66;
    }
    std::string cases((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::create_directories(argv[4]);
    OurCalls calls;
    std::string out =
        profile_cases::run(calls, cases, argv[3], argv[4], std::string(argv[1]) == "reread");
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
