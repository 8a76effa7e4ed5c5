#pragma once
// A minimal driver for screen and run-flow tests: it answers detection, sends instantly (output
// is always drained), holds a scripted receive queue and carrier, and writes one transcript of
// what the caller receives with a '|' for every status request, so that a test sees where the
// drain waits and the polls fall. Installed for the object's lifetime.
#include <deque>
#include <string>
#include <vector>

#include "serial/fossil_driver.h"

class DoorTestDriver : public FossilDriver {
 public:
  DoorTestDriver() { installFossilDriver(this); }
  ~DoorTestDriver() override { installFossilDriver(nullptr); }
  DoorTestDriver(const DoorTestDriver&) = delete;
  DoorTestDriver& operator=(const DoorTestDriver&) = delete;

  bool carrier = true;
  std::deque<std::uint8_t> received;  // what the caller has sent, oldest first
  std::string transcript;             // bytes sent, '|' per status request
  std::vector<std::string> requests;  // "init N", "deinit N", "dtr N S", "purge-in", "purge-out"

  void callerSends(const std::string& bytes) { received.insert(received.end(), bytes.begin(), bytes.end()); }
  // The bytes the caller received, without the status marks.
  std::string sent() const {
    std::string bytes;
    for (char c : transcript)
      if (c != '|') bytes.push_back(c);
    return bytes;
  }

  std::uint16_t initialise(std::uint16_t port) override {
    if (port != kDetectionPort) requests.push_back("init " + std::to_string(port));
    return kDriverSignature;
  }
  void deinitialise(std::uint16_t port) override { requests.push_back("deinit " + std::to_string(port)); }
  void setDtr(std::uint16_t port, std::uint8_t state) override {
    requests.push_back("dtr " + std::to_string(port) + " " + std::to_string(state));
  }
  void purgeOutput(std::uint16_t) override { requests.push_back("purge-out"); }
  void purgeInput(std::uint16_t) override {
    requests.push_back("purge-in");
    received.clear();
  }
  DriverStatus status(std::uint16_t) override {
    transcript.push_back('|');
    return {static_cast<std::uint8_t>(0x60 | (received.empty() ? 0 : 0x01)),
            static_cast<std::uint8_t>(carrier ? 0x88 : 0x08)};
  }
  std::uint8_t receive(std::uint16_t) override {
    if (received.empty()) return 0;
    const std::uint8_t byte = received.front();
    received.pop_front();
    return byte;
  }
  std::uint16_t transmit(std::uint16_t, std::uint8_t ch) override {
    transcript.push_back(static_cast<char>(ch));
    return 0x6088;
  }
  std::uint16_t writeBlock(std::uint16_t, const std::uint8_t* bytes, std::uint16_t count) override {
    transcript.append(reinterpret_cast<const char*>(bytes), count);
    return count;
  }
  void writeScreen(std::uint8_t) override {}
};
