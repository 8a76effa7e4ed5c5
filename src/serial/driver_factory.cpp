#include "serial/driver_factory.h"

LoadedDriver loadFossilDriver(const std::string& /*programDirectory*/) {
  return {};  // no links yet: every remote run finds no driver
}
