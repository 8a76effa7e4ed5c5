/*
 * Throws instead of exiting, so the callers' locals are destroyed during unwinding.
 */
#include "common/exit_code.h"

#include <utility>

void endRun(ExitCode code, std::string consoleLine) { throw RunEnded{code, std::move(consoleLine)}; }
