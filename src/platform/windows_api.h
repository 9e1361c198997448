#pragma once

// <windows.h> as the program takes it: without the min and max macros, which break
// std::min and std::max, and without the seldom used parts (Winsock 1 among them, which
// clashes with winsock2.h). It defines macros of common names, so it comes after the
// standard headers.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
