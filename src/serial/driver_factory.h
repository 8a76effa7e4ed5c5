#pragma once
// Builds the serial driver for this run from fossil.cfg in the program directory.
#include <array>
#include <memory>
#include <string>

#include "serial/fossil_driver.h"

struct LoadedDriver {
  std::unique_ptr<FossilDriver> driver;  // nullptr: no driver (no file, or a malformed one)
  // Ports 0-3 whose caller is on the door's own standard input/output. When the run's port is one
  // of them and those streams are a terminal, the local display stays headless: it must never
  // paint over the caller's stream.
  std::array<bool, 4> onStandardStreams{};
};

// The encoding of a port whose line names none is the caller's: on a stdio link that is a
// terminal, from $TERM; on a telnet link, from the terminal type the client names; else CP437
// (terminal_types.h). A stdio link that is a terminal never speaks telnet, so one line
// (`COM1 = stdio telnet`) serves callers through a socket and through a pseudo-terminal alike.
//
// The driver that fossil.cfg describes. No file: no driver. A malformed file: no driver, and one
// line on standard error naming the file, the line number and the fault.
LoadedDriver loadFossilDriver(const std::string& programDirectory);
