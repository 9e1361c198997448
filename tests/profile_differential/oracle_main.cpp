// The oracle of the profile differential test: the cases run through the platform's own
// private-profile calls, in their 8-bit form, as the workstation's programs call them, so every
// text passes through the ANSI code page. Built for Windows and run there or under Wine.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "profile_cases.h"

namespace {

std::wstring wide(const std::string& text, UINT codePage) {
    if (text.empty()) return {};
    int n =
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& text, UINT codePage) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), s.data(), n,
                        nullptr, nullptr);
    return s;
}

std::string ansi(const std::string& utf8) { return narrow(wide(utf8, CP_UTF8), CP_ACP); }

// ANSI bytes as UTF-8; bytes that are no text of the code page are shown as they are.
std::string utf8FromAnsi(const std::string& bytes) {
    if (bytes.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(),
                                static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) {
        std::string hex = "<invalid";
        char buf[4];
        for (unsigned char c : bytes) {
            std::snprintf(buf, sizeof buf, " %02X", c);
            hex += buf;
        }
        return hex + ">";
    }
    return narrow(wide(bytes, CP_ACP), CP_UTF8);
}

class ApiCalls : public profile_cases::Calls {
  public:
    uint32_t readInt(const std::string& path, const std::string& section, const std::string& key,
                     uint32_t defaultValue) override {
        return GetPrivateProfileIntA(ansi(section).c_str(), ansi(key).c_str(),
                                     static_cast<INT>(defaultValue), ansi(path).c_str());
    }
    std::string readString(const std::string& path, const std::string& section,
                           const std::string& key, unsigned size) override {
        std::string buffer(size + 16, '\xEE');
        DWORD n = GetPrivateProfileStringA(ansi(section).c_str(), ansi(key).c_str(), "",
                                           buffer.data(), size, ansi(path).c_str());
        return utf8FromAnsi(buffer.substr(0, n));
    }
    bool write(const std::string& path, const std::string& section, const std::string& key,
               const std::string& value) override {
        return WritePrivateProfileStringA(ansi(section).c_str(), ansi(key).c_str(),
                                          ansi(value).c_str(), ansi(path).c_str()) != 0;
    }
    bool setReadOnly(const std::string& path) override {
        return SetFileAttributesA(ansi(path).c_str(), FILE_ATTRIBUTE_READONLY) != 0;
    }
    bool copyFile(const std::string& from, const std::string& to) override {
        return CopyFileA(ansi(from).c_str(), ansi(to).c_str(), FALSE) != 0;
    }
    void removeFile(const std::string& path) override {
        SetFileAttributesA(ansi(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(ansi(path).c_str());
    }
    std::string join(const std::string& dir, const std::string& name) override {
        return dir + "\\" + name;
    }
};

// A Unix path (as the test script passes it to Wine) as the Windows path of drive Z:.
std::string windowsPath(std::string path) {
    if (!path.empty() && path[0] == '/') {
        for (char& c : path)
            if (c == '/') c = '\\';
        path = "Z:" + path;
    }
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    // The test script checks that Wine gave the process the Japanese code page.
    if (argc == 2 && std::string(argv[1]) == "acp") {
        std::printf("%u\n", GetACP());
        return 0;
    }
    if (argc != 5 || (std::string(argv[1]) != "run" && std::string(argv[1]) != "reread")) {
        std::fprintf(stderr, "usage: profile_oracle run|reread CASES CORPUS WORK\n");
        return 64;
    }
    std::ifstream in(windowsPath(argv[2]), std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "profile_oracle: cannot read %s\n", argv[2]);
        return 66;
    }
    std::string cases((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ApiCalls calls;
    std::string out = profile_cases::run(calls, cases, windowsPath(argv[3]), windowsPath(argv[4]),
                                         std::string(argv[1]) == "reread");
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
