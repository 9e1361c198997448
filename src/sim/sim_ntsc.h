#pragma once
// NTSC acquisition (register 0x108): frames of a moving test pattern answer image requests.
#include "sim/sim_component.h"

class SimNtsc : public SimComponent {
public:
    explicit SimNtsc(SimBoard& board) : SimComponent(board) {}
};
