#pragma once
// Where Windows looks for a DLL that is loaded by its bare name. Windows only.

namespace platform {

// Takes the current folder out of the DLL search order for the rest of the process (the
// program's folder, the system folders and PATH stay), so a file that happens to lie there,
// in a results share or a download folder, is never loaded. Call it first thing in main.
void removeCurrentFolderFromDllSearch();

}  // namespace platform
