// Remote runs on the recording driver: the road of a log-on, the hang-up at the choice, and the
// caller without ANSI. The caller's byte stream in full is the serial link's to test; these check
// the run flow's order of requests, its log and its status.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/os_services.h"
#include "platform/signals.h"
#include "run/door_state.h"
#include "support/door_fixture.h"
#include "support/door_test_driver.h"

namespace {

constexpr std::uint64_t kMs = 1000;
const std::string kCursorReport = "\x1b[1;1R";

class RunRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override { door.writeMinimalDoor(2); }
  // The caller's terminal answers the probe, which is sent about a second into the run.
  void answerProbe() {
    door.fakeOs.at(1500 * kMs, [this] { driver.callerSends(kCursorReport); });
  }
  void callerAt(std::uint64_t micros, std::string bytes) {
    door.fakeOs.at(micros, [this, bytes] { driver.callerSends(bytes); });
  }
  DoorFixture door;
  DoorTestDriver driver;
};

TEST_F(RunRemoteTest, CallerLogsOn) {
  answerProbe();
  callerAt(5000 * kMs, "\r");      // ends the rotation only
  callerAt(6000 * kMs, "\x1b[A");  // an arrow toggles once: ESC counts, the rest is purged
  callerAt(7000 * kMs, " ");
  callerAt(8000 * kMs, "\r");
  EXPECT_EQ(door.run({"2"}), ExitCode::LogOn);
  EXPECT_EQ(door.log(), DoorFixture::stamped("ANSI DETECTED") + DoorFixture::stamped("USER CHOOSES TO LOGON"));
  EXPECT_EQ(doorState().choice, 1);
  EXPECT_EQ(driver.requests.front(), "init 1");
  EXPECT_EQ(driver.requests.back(), "deinit 1");  // DTR untouched: the line stays up
  for (const std::string& request : driver.requests) EXPECT_NE(request.substr(0, 3), "dtr");
  const std::string sent = driver.sent();
  EXPECT_EQ(sent.substr(0, 20), "\r\ndetecting ansi... ");
  EXPECT_NE(sent.find("found.LOGO"), std::string::npos);
}

TEST_F(RunRemoteTest, HangUpAtTheChoiceIsNoCarrierWhateverTheChoice) {
  for (const bool toggled : {false, true}) {
    SCOPED_TRACE(toggled);
    DoorFixture fresh;
    DoorTestDriver line;
    fresh.writeMinimalDoor(2);
    fresh.fakeOs.at(1500 * kMs, [&line] { line.callerSends(kCursorReport); });
    fresh.fakeOs.at(5000 * kMs, [&line] { line.callerSends(" "); });
    if (toggled) fresh.fakeOs.at(6000 * kMs, [&line] { line.callerSends(" "); });
    fresh.fakeOs.at(7000 * kMs, [&line] { line.carrier = false; });
    EXPECT_EQ(fresh.run({"1"}), ExitCode::LogOff);
    EXPECT_EQ(fresh.log(), DoorFixture::stamped("ANSI DETECTED") + DoorFixture::stamped("NO CARRIER DETECTED"));
    EXPECT_EQ(line.sent().find("GOODBYE"), std::string::npos);  // nothing played to a dead line
    ASSERT_GE(line.requests.size(), 2u);
    EXPECT_EQ(line.requests[line.requests.size() - 2], "dtr 0 0");
    EXPECT_EQ(line.requests.back(), "deinit 0");
  }
}

TEST_F(RunRemoteTest, CallerLogsOffAndIsHungUpAfterTheGoodbye) {
  door.writeConfig("6", "17", "no", "2");
  callerAt(500 * kMs, kCursorReport);
  callerAt(5000 * kMs, " ");
  callerAt(6000 * kMs, "x");
  callerAt(7000 * kMs, "\r");
  EXPECT_EQ(door.run({"4"}), ExitCode::LogOff);
  EXPECT_EQ(door.log(), DoorFixture::stamped("ANSI DETECTED") + DoorFixture::stamped("USER CHOOSES TO LOGOFF"));
  const std::string sent = driver.sent();
  EXPECT_EQ(sent.find("detecting"), std::string::npos);  // the check is off: nothing said about it
  EXPECT_NE(sent.find("GOODBYE"), std::string::npos);
  EXPECT_EQ(driver.requests.back(), "deinit 3");
  EXPECT_EQ(driver.requests[driver.requests.size() - 2], "dtr 3 0");
}

TEST_F(RunRemoteTest, CallerWithoutAnsiIsToldAndKicked) {
  EXPECT_EQ(door.run({"1"}), ExitCode::LogOff);
  EXPECT_EQ(door.log(), DoorFixture::stamped("ANSI NOT DETECTED") + DoorFixture::stamped("USER WILL BE KICKED"));
  const std::string sent = driver.sent();
  EXPECT_NE(sent.find("failed.\r\nYOU NEED AT LEAST ANSI-EMULATION"), std::string::npos);
  EXPECT_EQ(sent.find("LOGO"), std::string::npos);
  EXPECT_EQ(driver.requests.back(), "deinit 0");
}

TEST_F(RunRemoteTest, NoCarrierAtStartEndsWith99WithoutReleasingThePort) {
  driver.carrier = false;
  EXPECT_EQ(door.run({"3"}), ExitCode::LogOff);
  EXPECT_EQ(door.log(), DoorFixture::stamped("NO CARRIER DETECTED"));
  EXPECT_EQ(driver.requests, (std::vector<std::string>{"init 2"}));
}

}  // namespace

// A stop in one of the start-up waits ends the run as at Ctrl-Break. One that cuts the probe's
// wait short must not judge the caller's terminal on an answer that had no time to come.
TEST(RunRemoteStop, AStopInAStartUpWaitEndsTheRunWithoutJudgingTheCaller) {
  for (const std::uint64_t stopAt : {500 * kMs, 1200 * kMs}) {
    SCOPED_TRACE(stopAt);
    DoorFixture door;
    DoorTestDriver line;
    door.writeMinimalDoor(2);
    door.fakeOs.at(stopAt, [] { requestBreak(); });
    door.fakeOs.at(1500 * kMs, [&line] { line.callerSends(kCursorReport); });
    EXPECT_EQ(door.run({"1"}), ExitCode::Break);
    EXPECT_EQ(door.log().find("ANSI"), std::string::npos) << door.log();
    EXPECT_EQ(line.sent().find("failed."), std::string::npos) << line.sent();
    for (const std::string& request : line.requests) EXPECT_NE(request.substr(0, 3), "dtr");
  }
}

namespace {

// Raises a stop (what SIGTERM's handler does) the moment a log line holding `message` is in.
class StopAfterLine : public OsServicesWrapper {
 public:
  StopAfterLine(OsServices& inner, std::string message) : OsServicesWrapper(inner), message_(std::move(message)) {
    installOsServices(this);
  }
  ~StopAfterLine() override { installOsServices(&inner()); }
  StopAfterLine(const StopAfterLine&) = delete;
  StopAfterLine& operator=(const StopAfterLine&) = delete;
  void appendToLog(const std::string& path, std::string_view bytes) override {
    inner().appendToLog(path, bytes);
    if (bytes.find(message_) != std::string_view::npos) requestBreak();
  }

 private:
  std::string message_;
};

}  // namespace

// Once the log says what the caller chose, a stop no longer changes the outcome: the board reads
// the status that the log already tells.
TEST(RunRemoteStop, AStopJustAfterTheChoiceIsLoggedKeepsItsOutcome) {
  struct Case {
    const char* port;
    const char* keys;
    const char* line;
    ExitCode status;
  };
  for (const Case& c : {Case{"1", "\r", "USER CHOOSES TO LOGON", ExitCode::LogOn},
                        Case{"0", "\r", "USER CHOOSES TO LOGON", ExitCode::LogOn},
                        Case{"1", " \r", "USER CHOOSES TO LOGOFF", ExitCode::LogOff},
                        Case{"0", " \r", "USER CHOOSES TO LOGOFF", ExitCode::LogOff}}) {
    SCOPED_TRACE(std::string(c.port) + " " + c.line);
    DoorFixture door;
    DoorTestDriver line;
    door.writeMinimalDoor(3);
    door.fakeOs.at(1500 * kMs, [&line] { line.callerSends(kCursorReport); });
    std::uint64_t at = 5000 * kMs;
    for (const char* key = c.keys; *key != '\0'; ++key, at += 1000 * kMs) {
      if (std::string(c.port) == "0") {
        door.pressAt(at, static_cast<std::uint8_t>(*key));
      } else {
        door.fakeOs.at(at, [&line, key] { line.callerSends(std::string(1, *key)); });
      }
    }
    door.pressAt(4000 * kMs, 'x');  // ends a local rotation; a remote one ended by the caller's first key
    const StopAfterLine stop(door.fakeOs, c.line);
    EXPECT_EQ(door.run({c.port}), c.status);
    EXPECT_NE(door.log().find(c.line), std::string::npos);
    EXPECT_TRUE(breakRequested());  // the stop came, and nothing took it as the run's end
    resetSignalFlags();
  }
}
