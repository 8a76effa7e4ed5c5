// The simulated driver itself: status from its buffers, the idle rule, the drain on the clock,
// the scripted caller and the hang-up.
#include <gtest/gtest.h>

#include "support/fake_os.h"
#include "support/simulated_caller.h"

namespace {

class Simulated : public testing::Test {
 protected:
  std::uint16_t statusWord() {
    const DriverStatus s = driver.status(1);
    return static_cast<std::uint16_t>(s.line << 8 | s.modem);
  }
  FakeOs clock;
  SimulatedCaller caller{1};
  SimulatedDriver& driver = caller.driver;
};

}  // namespace

TEST_F(Simulated, StatusComesFromTheBuffersAndTheLine) {
  driver.setDrainRate(1000);
  driver.setTransmitBufferSize(2);
  EXPECT_EQ(statusWord(), 0x6088);
  driver.transmit(1, 'a');
  EXPECT_EQ(statusWord(), 0x2088);  // room, not empty
  driver.transmit(1, 'b');
  driver.callerSends("k");
  EXPECT_EQ(statusWord(), 0x0188);  // full, input waiting
  driver.purgeOutput(1);
  driver.purgeInput(1);
  driver.hangUp();
  EXPECT_EQ(statusWord(), 0x6008);
  EXPECT_EQ(driver.callerReceived(), "");  // purged before any byte left
  EXPECT_EQ(driver.status(0).line, 0x60);  // another port: idle, nobody on it
  EXPECT_EQ(driver.status(0).modem, 0x08);
  EXPECT_EQ(driver.initialise(kDetectionPort), 0x1954);
}

TEST_F(Simulated, ARepeatedAnswerWaitsAnIdleStep) {
  driver.status(1);
  EXPECT_EQ(clock.now(), 0u);
  driver.status(1);
  driver.status(1);
  EXPECT_EQ(clock.now(), 2 * SimulatedDriver::kDefaultIdleStep);
  driver.callerSends("x");
  driver.status(1);  // a new answer comes at once
  EXPECT_EQ(clock.now(), 2 * SimulatedDriver::kDefaultIdleStep);
}

TEST_F(Simulated, OutputDrainsAtTheRateAndTransmitWaitsForRoom) {
  driver.setDrainRate(1000);  // a byte a millisecond
  driver.setTransmitBufferSize(4);
  const std::uint8_t text[] = {'0', '1', '2', '3', '4', '5'};
  EXPECT_EQ(driver.writeBlock(1, text, 6), 4);
  clock.advance(2500);
  EXPECT_EQ(driver.callerReceived(), "");  // brought up to the clock at the next request
  driver.status(1);
  EXPECT_EQ(driver.callerReceived(), "01");
  driver.transmit(1, '4');
  driver.transmit(1, '5');
  driver.transmit(1, '6');        // full: waits until a byte has left
  EXPECT_EQ(clock.now(), 3500u);  // one idle step
  driver.drainAll();
  EXPECT_EQ(driver.callerReceived(), "0123456");
  EXPECT_EQ(clock.now(), 7500u);
}

TEST_F(Simulated, TheCallerReactsToWhatItReceivedInOrder) {
  driver.answerCursorRequests("\x1b[5;5R", 10000);
  driver.callerSendsAfter("pos1", " ", 5000);
  driver.callerSendsAfter("pos1", "\r");  // the second pos1, not the first again
  driver.hangUpAfter("bye");
  const std::string first = "pos1 \x1b[6n";
  driver.writeBlock(1, reinterpret_cast<const std::uint8_t*>(first.data()), first.size());
  EXPECT_EQ(driver.receivePending(), 0u);
  clock.advance(20000);
  EXPECT_EQ(driver.receive(1), ' ');
  EXPECT_EQ(driver.receive(1), 27);
  driver.purgeInput(1);
  for (char c : std::string("pos1bye!")) driver.transmit(1, c);
  EXPECT_FALSE(driver.connected());
  EXPECT_EQ(driver.callerReceived(), "pos1 \x1b[6npos1bye");  // "!" reached nobody
  EXPECT_EQ(driver.handedOver(), "pos1 \x1b[6npos1bye!");
  EXPECT_EQ(driver.receive(1), '\r');
}

TEST_F(Simulated, ReceiveWaitsForAByteAndGivesUpWhenNoneCanCome) {
  driver.callerSendsAt(40000, "k");
  EXPECT_EQ(driver.receive(1), 'k');
  EXPECT_EQ(clock.now(), 40000u);
  EXPECT_EQ(driver.receive(1), 0);  // nothing scripted: no hang
  driver.hangUpAt(90000);
  EXPECT_EQ(driver.receive(1), 0);
  EXPECT_EQ(clock.now(), 90000u);
  EXPECT_EQ(driver.requestLog(), "read(1,107) read(1,0) read(1,0)");
}

TEST_F(Simulated, LoweringDtrHangsUpAndReleasingDoesNot) {
  driver.deinitialise(1);
  EXPECT_TRUE(driver.connected());
  driver.setDtr(1, 0);
  EXPECT_FALSE(driver.connected());
  EXPECT_TRUE(driver.dtrLowered());
  EXPECT_EQ(driver.requestsAtHangUp(), 2u);
  driver.callerSends("late");
  EXPECT_EQ(driver.receivePending(), 0u);
}
