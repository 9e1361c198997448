#pragma once
// DSP command 4: the scan data ramp out of the D/A converters, through the connector
// loopback, into the A/D converters, delivered as one image.
#include "sim/sim_component.h"

class SimExternalLoop : public SimComponent {
public:
    explicit SimExternalLoop(SimBoard& board);
};
