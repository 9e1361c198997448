#pragma once
// Session members of the NTSC input transfer test and its image window.
#include <cstdint>

namespace ui {
class Dialog;
}

struct NtscState {
    ui::Dialog* ntscViewer(int viewer);
    // Headless: the NTSC window closes itself after this many frames (0: never).
    uint32_t ntscFrameLimit = 0;
    // Whether the NTSC image window is open (read by the image notification routing).
    bool ntscWindowOpen() const;
};
