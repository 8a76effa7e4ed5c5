#pragma once
// Builds the serial driver for this run from fossil.cfg in the program directory.
#include <memory>
#include <string>

#include "serial/fossil_driver.h"

// The driver that fossil.cfg describes; nullptr when there is no such file, or when it is
// malformed (then one line on standard error names the file, the line number and the fault).
std::unique_ptr<FossilDriver> loadFossilDriver(const std::string& programDirectory);
