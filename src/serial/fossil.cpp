// The port operations: each is one driver request, and the status tests read their own bits of
// a fresh status answer. Nothing is cached: the driver's buffers change between any two requests.
#include "serial/fossil.h"

#include "serial/fossil_driver.h"

namespace {

constexpr std::uint8_t kInputAvailable = 0x01;
constexpr std::uint8_t kOutputRoom = 0x20;
constexpr std::uint8_t kOutputEmpty = 0x40;
constexpr std::uint8_t kCarrierDetect = 0x80;

}  // namespace

bool fossilPresent() { return fossilDriver().initialise(kDetectionPort) == kDriverSignature; }

void fossilInit(std::uint16_t port) { fossilDriver().initialise(port); }
void fossilDeinit(std::uint16_t port) { fossilDriver().deinitialise(port); }
void fossilSetDtr(std::uint16_t port, std::uint8_t state) { fossilDriver().setDtr(port, state); }
void fossilPurgeOutput(std::uint16_t port) { fossilDriver().purgeOutput(port); }
void fossilPurgeInput(std::uint16_t port) { fossilDriver().purgeInput(port); }

bool inputAvailable(std::uint16_t port) {
  return (fossilDriver().status(port).line & kInputAvailable) == kInputAvailable;
}

bool carrierPresent(std::uint16_t port) {
  return (fossilDriver().status(port).modem & kCarrierDetect) == kCarrierDetect;
}

bool outputPending(std::uint16_t port) {
  const std::uint8_t line = fossilDriver().status(port).line;
  // Room alone is not enough: only an empty buffer with room means everything has gone out.
  return !((line & kOutputRoom) == kOutputRoom && (line & kOutputEmpty) == kOutputEmpty);
}

std::uint8_t fossilReadChar(std::uint16_t port) { return fossilDriver().receive(port); }
void fossilWriteChar(std::uint16_t port, std::uint8_t ch) { fossilDriver().transmit(port, ch); }

std::uint16_t fossilWriteBlock(std::uint16_t port, const std::uint8_t* bytes, std::uint16_t count) {
  return fossilDriver().writeBlock(port, bytes, count);
}

void fossilWriteScreen(std::uint8_t ch) { fossilDriver().writeScreen(ch); }

void waitOutputDrained(std::uint16_t port) {
  // No pause here: the driver's status request applies the idle rule when nothing has changed.
  // Carrier is asked only while output is pending, so a hung-up caller cannot hold the door.
  while (outputPending(port) && carrierPresent(port)) {
  }
}
