#pragma once
// A simulated driver installed as the door's serial driver for one test, with the caller on
// `port`. Needs the test's OsServices (FakeOs) to be installed first and to outlive it.
#include <cstdint>

#include "serial/fossil_driver.h"
#include "serial/simulated_driver.h"

class SimulatedCaller {
 public:
  explicit SimulatedCaller(std::uint16_t port = 1) : driver(port) { installFossilDriver(&driver); }
  ~SimulatedCaller() { installFossilDriver(nullptr); }
  SimulatedCaller(const SimulatedCaller&) = delete;
  SimulatedCaller& operator=(const SimulatedCaller&) = delete;

  SimulatedDriver driver;
};
