#pragma once
// The program's version, set in one place (the build's project version).
namespace platform {

// "1.0" and the like.
const char* programVersion();

}  // namespace platform
