# Cross build for 32-bit Windows with MinGW-w64 (Debian g++-mingw-w64-i686-posix). A 32-bit
# board library loads only into a 32-bit program.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZORVANE_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
