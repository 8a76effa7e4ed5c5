#pragma once
// The door from its first step to its outcome.
#include <string>
#include <vector>

#include "common/exit_code.h"

// Runs the door with the program's arguments (without the program name) on the installed
// providers (OS services, console host, serial driver) and returns its exit status. A run that
// ends early (endRun) has its console line shown here.
ExitCode runDoor(const std::vector<std::string>& arguments);
