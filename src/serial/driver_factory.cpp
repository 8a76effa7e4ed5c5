#include "serial/driver_factory.h"

std::unique_ptr<FossilDriver> loadFossilDriver(const std::string& /*programDirectory*/) {
  return nullptr;  // no links yet: every remote run finds no driver
}
