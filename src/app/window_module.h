#pragma once
// The Qt window as a module of its own (zorvanetp-qt.so), loaded at run time only when a
// window opens: the headless program, --list, --history and the exports never load Qt. The
// module is built from the Qt backend and the window mode and takes everything else from the
// program, which exports its symbols for it.
#include <functional>
#include <string>

#include "app/window_start.h"

class BoardLibrary;

// What the module gives the program: its two ways in, each with the window system started on
// the calling thread (which becomes the window thread) from the program's command line.
struct WindowModule {
    // runWindowMode (window_mode.h): the main window until the operator ends the program.
    int (*runWindow)(int& argc, char** argv, BoardLibrary& board, const std::string& configPath,
                     std::function<std::string()> simulatorPanel, const WindowStart& start);
    // showStartupStopBox (window_mode.h).
    void (*showStartupStopBox)(int& argc, char** argv, const std::string& text);
};

// The module's one exported name: a function returning its WindowModule.
inline constexpr const char* kWindowModuleEntry = "zorvanetpWindowModule";
// The module's file name: beside the program (a build, a copied folder), or installed in
// <prefix>/lib/<multiarch>/zorvanetp/ beside <prefix>/bin/zorvanetp (the build names it).
inline constexpr const char* kWindowModuleFile = "zorvanetp-qt.so";

// Loads the module for the program at exe (its absolute path); null with why set (the files
// tried and the loader's reason) when it cannot be had.
const WindowModule* loadWindowModule(const std::string& exe, std::string& why);
