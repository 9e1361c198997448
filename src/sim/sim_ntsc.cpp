#include "sim/sim_ntsc.h"

#include "sim/sim_board.h"
