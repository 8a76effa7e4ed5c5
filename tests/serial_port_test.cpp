// The port operations on the driver boundary: the raw status bits, detection, the absent driver
// and the order of requests in the drain wait.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "serial/fossil.h"
#include "serial/fossil_driver.h"

namespace {

// Answers status requests from a list (the last answer repeats) and detection with a set value;
// records the ports of the status requests and the initialise requests.
class ScriptedDriver final : public FossilDriver {
 public:
  ScriptedDriver() { installFossilDriver(this); }
  ~ScriptedDriver() override { installFossilDriver(nullptr); }

  std::deque<DriverStatus> answers;
  std::uint16_t signature = kDriverSignature;
  std::vector<std::uint16_t> statusPorts, initialisePorts;

  std::uint16_t initialise(std::uint16_t port) override {
    initialisePorts.push_back(port);
    return signature;
  }
  void deinitialise(std::uint16_t) override {}
  void setDtr(std::uint16_t, std::uint8_t) override {}
  void purgeOutput(std::uint16_t) override {}
  void purgeInput(std::uint16_t) override {}
  DriverStatus status(std::uint16_t port) override {
    statusPorts.push_back(port);
    const DriverStatus answer = answers.front();
    if (answers.size() > 1) answers.pop_front();
    return answer;
  }
  std::uint8_t receive(std::uint16_t) override { return 0; }
  std::uint16_t transmit(std::uint16_t, std::uint8_t) override { return 0; }
  std::uint16_t writeBlock(std::uint16_t, const std::uint8_t*, std::uint16_t) override { return 0; }
  void writeScreen(std::uint8_t) override {}
};

}  // namespace

TEST(PortStatus, EachTestReadsItsOwnBitsOfAFreshAnswer) {
  struct Case {
    std::uint8_t line, modem;
    bool input, carrier, pending;
  };
  const std::vector<Case> cases = {
      {0x60, 0x88, false, true, false},  // both output bits: nothing pending
      {0x20, 0x88, false, true, true},   // room alone is still pending
      {0x40, 0x88, false, true, true},   // empty alone is still pending
      {0x00, 0x88, false, true, true},
      {0x61, 0x08, true, false, false},  // input does not change the output test; 0x08 is no carrier
      {0x01, 0x80, true, true, true},
      {0xFF, 0x7F, true, false, false},  // every bit but carrier
      {0x9E, 0xFF, false, true, true},   // every bit but input and output empty
  };
  ScriptedDriver driver;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << int(c.line) << " modem " << int(c.modem));
    driver.answers = {{c.line, c.modem}};
    driver.statusPorts.clear();
    EXPECT_EQ(inputAvailable(2), c.input);
    EXPECT_EQ(carrierPresent(2), c.carrier);
    EXPECT_EQ(outputPending(2), c.pending);
    EXPECT_EQ(driver.statusPorts, (std::vector<std::uint16_t>{2, 2, 2}));  // one request per test
  }
}

TEST(PortStatus, DetectionIsTheSignatureOnPortFF) {
  ScriptedDriver driver;
  for (std::uint16_t answer : {0x0000, 0x1955, 0x5419, 0xFFFF}) {
    driver.signature = answer;
    EXPECT_FALSE(fossilPresent()) << answer;
  }
  driver.signature = 0x1954;
  EXPECT_TRUE(fossilPresent());
  EXPECT_EQ(driver.initialisePorts, (std::vector<std::uint16_t>(5, 0x00FF)));
}

TEST(PortStatus, WithNoDriverEveryAnswerIsZero) {
  installFossilDriver(nullptr);
  EXPECT_FALSE(fossilPresent());
  EXPECT_EQ(fossilDriver().initialise(0), 0);
  EXPECT_FALSE(inputAvailable(0));
  EXPECT_FALSE(carrierPresent(0));
  EXPECT_TRUE(outputPending(0));  // line status 0: neither output bit
  EXPECT_EQ(fossilReadChar(0), 0);
  const std::uint8_t text[] = {'a', 'b'};
  EXPECT_EQ(fossilWriteBlock(0, text, 2), 0);
  waitOutputDrained(0);  // pending, but no carrier: returns
}

TEST(WaitOutputDrained, AsksForCarrierOnlyWhileOutputIsPending) {
  const DriverStatus drained{0x60, 0x88}, pendingWithCarrier{0x20, 0x88}, pendingNoCarrier{0x01, 0x08};
  {
    ScriptedDriver driver;
    driver.answers = {drained};
    waitOutputDrained(3);
    EXPECT_EQ(driver.statusPorts.size(), 1u);
  }
  {
    ScriptedDriver driver;
    driver.answers = {pendingNoCarrier};
    waitOutputDrained(3);
    EXPECT_EQ(driver.statusPorts.size(), 2u);
  }
  {
    // Output pending with carrier: it keeps polling, two requests a turn, until the output is empty.
    ScriptedDriver driver;
    driver.answers.assign(8, pendingWithCarrier);  // four turns
    driver.answers.push_back(drained);
    waitOutputDrained(3);
    EXPECT_EQ(driver.statusPorts, (std::vector<std::uint16_t>(9, 3)));
  }
}
