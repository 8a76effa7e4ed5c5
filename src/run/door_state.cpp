/*
 * Keeps one static DoorState; a reset assigns in place, so references stay valid.
 */
#include "run/door_state.h"

namespace {
DoorState state;
}  // namespace

DoorState& doorState() { return state; }

void resetDoorState() { state = DoorState{}; }
