#pragma once
// A library loaded at run time, for what a station can do without: a missing one is an error
// message, never a program that will not start. One way for both systems.
#include <memory>
#include <string>
#include <vector>

namespace platform {

class SharedLibrary {
  public:
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Linux: the name (a soname) as the dynamic linker finds it. Windows: the file of that
    // name in the program's own folder and nowhere else, what it needs from that folder and
    // the system folder: never the current folder or PATH, where anyone may leave a DLL.
    // nullptr with error set; notFound tells a library that is not there at all from one
    // that is there but cannot be loaded (a missing dependency, the wrong width).
    static std::unique_ptr<SharedLibrary> open(const std::string& name, std::string& error,
                                               bool& notFound);

    // The entry of that name, nullptr when there is none; the caller casts it to its type.
    using Entry = void (*)();
    Entry symbol(const char* name) const;
    // Where the library was found, as the system names it.
    const std::string& path() const { return path_; }

  private:
    SharedLibrary() = default;
    void* handle_ = nullptr;
    std::string path_;
};

// The names of the DLLs a Windows executable file imports, in its order; empty when the file
// is no such file. Plain file reading: any system.
std::vector<std::string> importedDlls(const std::string& path);

#ifdef _WIN32
// Why a DLL that is there could not be loaded, from the system's error code. For a missing
// module, the first DLL it needs (directly, or through one found beside it) that is neither
// in its own folder, in one of folders, nor in the system folder: "it needs NAME, which is
// not in ...". Else the system's message and code.
std::string whyDllNotLoaded(const std::string& path, unsigned long code,
                            const std::vector<std::string>& folders = {});
#endif

}  // namespace platform
