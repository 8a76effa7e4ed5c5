#pragma once
// The serial driver of a real run: each of COM1-COM4 is served by the link fossil.cfg gives it,
// or has no line (initialising it answers the signature, and it never has carrier).
#include <array>
#include <memory>

#include "serial/fossil_driver.h"
#include "serial/link_port.h"

class LinkDriver final : public FossilDriver {
 public:
  // ports[0] serves COM1; nullptr: no line.
  explicit LinkDriver(std::array<std::unique_ptr<LinkPort>, 4> ports);

  std::uint16_t initialise(std::uint16_t port) override;
  void deinitialise(std::uint16_t port) override;
  void setDtr(std::uint16_t port, std::uint8_t state) override;
  void purgeOutput(std::uint16_t port) override;
  void purgeInput(std::uint16_t port) override;
  DriverStatus status(std::uint16_t port) override;
  std::uint8_t receive(std::uint16_t port) override;
  std::uint16_t transmit(std::uint16_t port, std::uint8_t ch) override;
  std::uint16_t writeBlock(std::uint16_t port, const std::uint8_t* bytes, std::uint16_t count) override;
  // Shown with the console's putChar: never through the door's own interpreter, whose state
  // belongs to the screen files, and never raw on the operator's terminal.
  void writeScreen(std::uint8_t ch) override;

 private:
  LinkPort* find(std::uint16_t port);

  std::array<std::unique_ptr<LinkPort>, 4> ports_;
};
