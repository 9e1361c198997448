#pragma once
// The DSP test program's signal commands and the test jig: D/A and A/D converters,
// counters, power synchronisation, the sync port with its DIP switch and SYNC OUT LED,
// and the blanking outputs.
#include "sim/sim_component.h"

class SimSignals : public SimComponent {
public:
    explicit SimSignals(SimBoard& board);
};
