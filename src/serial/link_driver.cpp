#include "serial/link_driver.h"

#include "display/console.h"

namespace {

// A port without a line: nothing pending, nothing to read, no carrier.
constexpr DriverStatus kNoLine{0x60, 0x08};

}  // namespace

LinkDriver::LinkDriver(std::array<std::unique_ptr<LinkPort>, 4> ports) : ports_(std::move(ports)) {}

LinkPort* LinkDriver::find(std::uint16_t port) { return port < ports_.size() ? ports_[port].get() : nullptr; }

std::uint16_t LinkDriver::initialise(std::uint16_t port) {
  // Detection (0x00FF) opens nothing; a port without a line answers like any other.
  if (LinkPort* link = find(port)) link->initialise();
  return kDriverSignature;
}

void LinkDriver::deinitialise(std::uint16_t port) {
  if (LinkPort* link = find(port)) link->deinitialise();
}

void LinkDriver::setDtr(std::uint16_t port, std::uint8_t state) {
  if (LinkPort* link = find(port)) link->setDtr(state != 0);
}

void LinkDriver::purgeOutput(std::uint16_t port) {
  if (LinkPort* link = find(port)) link->purgeOutput();
}

void LinkDriver::purgeInput(std::uint16_t port) {
  if (LinkPort* link = find(port)) link->purgeInput();
}

DriverStatus LinkDriver::status(std::uint16_t port) {
  LinkPort* link = find(port);
  return link != nullptr ? link->status() : kNoLine;
}

std::uint8_t LinkDriver::receive(std::uint16_t port) {
  LinkPort* link = find(port);
  return link != nullptr ? link->receive() : 0;  // nothing can ever come on no line
}

std::uint16_t LinkDriver::transmit(std::uint16_t port, std::uint8_t ch) {
  if (LinkPort* link = find(port)) return link->transmit(ch);
  return kNoLine.line << 8 | kNoLine.modem;
}

std::uint16_t LinkDriver::writeBlock(std::uint16_t port, const std::uint8_t* bytes, std::uint16_t count) {
  if (LinkPort* link = find(port)) return link->writeBlock(bytes, count);
  return count;  // no line swallows what is sent to it
}

void LinkDriver::writeScreen(std::uint8_t ch) { putChar(ch); }
