#include "sim/sim_external_loop.h"

#include "sim/sim_board.h"

SimExternalLoop::SimExternalLoop(SimBoard& board) : SimComponent(board) {}
