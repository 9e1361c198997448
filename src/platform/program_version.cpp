#include "platform/program_version.h"

// The build defines ZORVANE_VERSION for this file alone, so a new version recompiles one file.
const char* platform::programVersion() { return ZORVANE_VERSION; }
