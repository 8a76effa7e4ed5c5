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

// The driver that fossil.cfg describes. No file: no driver. A malformed file: no driver, and one
// line on standard error naming the file, the line number and the fault.
LoadedDriver loadFossilDriver(const std::string& programDirectory);
