/*
 * Opens the database client library at run time and fills a table with its entry points. load()
 * does this once and hands out the table or the stored error. api() reads the same process-wide
 * state without loading anything, so a successful load() has to come first.
 */
#include "fleet/libpq.h"

#include <memory>
#include <mutex>

#include "platform/files.h"
#include "platform/shared_library.h"

namespace fleet::pq {

namespace {

#ifdef _WIN32
constexpr const char* kLibrary = "libpq.dll";
// What libpq.dll imports besides the system's DLLs, as OpenSSL names them for the width.
#ifdef _WIN64
constexpr const char* kNeeded = "libpq.dll, libssl-3-x64.dll and libcrypto-3-x64.dll";
#else
constexpr const char* kNeeded = "libpq.dll, libssl-3.dll and libcrypto-3.dll";
#endif
#else
constexpr const char* kLibrary = "libpq.so.5";
#endif

// An empty library is the mark of failure; error then holds the reason.
struct Loaded {
    std::unique_ptr<platform::SharedLibrary> library;
    Api api;
    std::string error;
};

Loaded& loaded() {
    static Loaded l;
    return l;
}

// A failure returns normally, so call_once counts the attempt as made and it is not repeated.
void loadOnce() {
    Loaded& l = loaded();
    bool notFound = false;
    std::string why;
    l.library = platform::SharedLibrary::open(kLibrary, why, notFound);
    if (!l.library) {
#ifdef _WIN32
        std::string beside = platform::executablePath();
        l.error = notFound
                      ? std::string("the results database needs ") + kNeeded + " beside " + beside
                      : "the results database needs libpq: " + why;
#else
        l.error = notFound ? "the results database needs libpq (" + why + "; install libpq5)"
                           : "the results database needs libpq: " + why;
#endif
        return;
    }
// Each pointer takes its type from the header's declaration. The first missing name ends the
// loading, and the message is built before the reset because it asks the library for its path.
#define ZORVANE_LIBPQ_ENTRY(name)                                                              \
    l.api.name = reinterpret_cast<decltype(&::name)>(l.library->symbol(#name));                \
    if (!l.api.name) {                                                                         \
        l.error = "the results database needs libpq: " + l.library->path() + " has no " #name; \
        l.library.reset();                                                                     \
        return;                                                                                \
    }
    ZORVANE_LIBPQ_ENTRIES(ZORVANE_LIBPQ_ENTRY)
#undef ZORVANE_LIBPQ_ENTRY
}

}  // namespace

const Api* load(std::string& error) {
    static std::once_flag once;
    std::call_once(once, loadOnce);
    if (!loaded().library) {
        error = loaded().error;
        return nullptr;
    }
    return &loaded().api;
}

const Api& api() { return loaded().api; }

}  // namespace fleet::pq
