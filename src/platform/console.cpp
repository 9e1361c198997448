/*
 * Sets stream modes and the console's output code page on Windows; elsewhere its one function is
 * empty.
 */
#include "platform/console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/windows_api.h"
#endif

namespace platform {

void prepareStandardStreams() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
#endif
}

}  // namespace platform
