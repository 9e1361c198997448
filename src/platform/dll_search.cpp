/*
 * Changes the process-wide DLL search path, so only later loads are affected.
 */
#include "platform/dll_search.h"

#include "platform/windows_api.h"

namespace platform {

void removeCurrentFolderFromDllSearch() { SetDllDirectoryW(L""); }

}  // namespace platform
