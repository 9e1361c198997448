#pragma once
// Standard output and error carry UTF-8 text with plain "\n" line ends on every system, so
// scripts read the same bytes on Linux and on Windows.
namespace platform {

// Call once at start, before anything is written. Windows: binary streams (no "\r\n"
// conversion) and a console that shows UTF-8. Elsewhere nothing needs doing.
void prepareStandardStreams();

}  // namespace platform
