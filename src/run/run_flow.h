#pragma once
// The door from its first step to its outcome.
#include <string>
#include <vector>

#include "common/exit_code.h"

// Runs the door with the program's arguments (without the program name) on the installed
// providers (OS services, console host, serial driver) and returns its exit status. A run that
// ends early (endRun) has its console line shown here. A run is remote (setRemoteRun) from its
// first step when its first argument is a port "1" to "4": a SIGHUP is then the caller's hang-up
// wherever it comes, a carrier loss that the carrier check after the port is opened reads as
// "NO CARRIER DETECTED" (99) when it came before, and never a stop.
ExitCode runDoor(const std::vector<std::string>& arguments);
