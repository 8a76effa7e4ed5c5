// The installed serial driver, and the absent one that stands in when nothing serves the ports.
#include "serial/fossil_driver.h"

namespace {

// No driver loaded: every request is answered with zeros, the way an unanswered INT 14h leaves
// the registers. Detection therefore sees 0x0000 and the door knows there is no driver.
class AbsentDriver final : public FossilDriver {
 public:
  std::uint16_t initialise(std::uint16_t) override { return 0; }
  void deinitialise(std::uint16_t) override {}
  void setDtr(std::uint16_t, std::uint8_t) override {}
  void purgeOutput(std::uint16_t) override {}
  void purgeInput(std::uint16_t) override {}
  DriverStatus status(std::uint16_t) override { return {}; }
  std::uint8_t receive(std::uint16_t) override { return 0; }
  std::uint16_t transmit(std::uint16_t, std::uint8_t) override { return 0; }
  std::uint16_t writeBlock(std::uint16_t, const std::uint8_t*, std::uint16_t) override { return 0; }
  void writeScreen(std::uint8_t) override {}
};

AbsentDriver absentDriver;
FossilDriver* installedDriver = nullptr;

}  // namespace

void installFossilDriver(FossilDriver* driver) { installedDriver = driver; }

FossilDriver& fossilDriver() { return installedDriver != nullptr ? *installedDriver : absentDriver; }
