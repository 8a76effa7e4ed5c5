#pragma once
// The serial-driver boundary: one method per driver request the door makes, taking and returning
// what the request passes in registers. Whatever serves the requests (a real link of the host,
// the simulated driver of the tests) implements this. Every method may be called at any time, in
// any order, for any port; none reports an error.
#include <cstdint>

struct DriverStatus {
  std::uint8_t line = 0;   // line status (AH): 0x01 input available, 0x20 room in the output
                           // buffer, 0x40 output buffer empty
  std::uint8_t modem = 0;  // modem status (AL): 0x80 carrier detect; 0x08 always set
};

constexpr std::uint16_t kDetectionPort = 0x00FF;  // never a port: serves detection only
constexpr std::uint16_t kDriverSignature = 0x1954;

class FossilDriver {
 public:
  virtual ~FossilDriver() = default;
  virtual std::uint16_t initialise(std::uint16_t port) = 0;                 // 04h -> AX
  virtual void deinitialise(std::uint16_t port) = 0;                        // 05h
  virtual void setDtr(std::uint16_t port, std::uint8_t state) = 0;          // 06h, 0 lowers
  virtual void purgeOutput(std::uint16_t port) = 0;                         // 09h
  virtual void purgeInput(std::uint16_t port) = 0;                          // 0Ah
  virtual DriverStatus status(std::uint16_t port) = 0;                      // 03h
  virtual std::uint8_t receive(std::uint16_t port) = 0;                     // 02h, waits
  virtual std::uint16_t transmit(std::uint16_t port, std::uint8_t ch) = 0;  // 01h, waits for room -> AX
  virtual std::uint16_t writeBlock(std::uint16_t port, const std::uint8_t* bytes,
                                   std::uint16_t count) = 0;  // 19h -> bytes taken
  virtual void writeScreen(std::uint8_t ch) = 0;              // 13h
};

// Installs the driver (not owned); nullptr: no driver, and detection answers 0x0000.
void installFossilDriver(FossilDriver* driver);
// The installed driver, or the absent one that answers every request with zeros.
FossilDriver& fossilDriver();
