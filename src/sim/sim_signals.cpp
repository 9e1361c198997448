#include "sim/sim_signals.h"

#include "sim/sim_board.h"

SimSignals::SimSignals(SimBoard& board) : SimComponent(board) {}
