/*
 * One call to SetDllDirectoryW, which changes state the whole process shares.
 */
#include "platform/dll_search.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

void removeCurrentFolderFromDllSearch() { SetDllDirectoryW(L""); }

}  // namespace platform
