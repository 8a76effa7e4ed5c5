// Remote runs on the simulated driver: the door run whole in a temporary door directory with a
// scripted caller on COM2, checked by the caller's byte stream, the order of driver requests, the
// log and the exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/console.h"
#include "run/door_state.h"
#include "support/door_fixture.h"
#include "support/simulated_caller.h"

namespace {

constexpr std::uint64_t kMs = 1000;

// What the minimal door sends, piece by piece.
const std::string kStart = "\r\ndetecting ansi... \x1b[6n";
const std::string kLogo = "LOGO\r\n";
const std::string kTurn = "\x1b[23;1HPROMPT";
const std::string kNotice = "\x1b[1;1HNOTICE\r\n";
const std::string kPos1 = "\x1b[17;6H[LOG ON]\x1b[18;6H log off";
const std::string kPos2 = "\x1b[17;6H log on \x1b[18;6H[LOG OFF]";
const std::string kGoodbye = "\r\nGOODBYE\r\n";

class RemoteRun : public testing::Test {
 protected:
  void SetUp() override {
    door.writeMinimalDoor();
    driver.setDrainRate(960);  // 9600 bps
    driver.answerCursorRequests();
  }
  // The caller's keys, each a moment after it has seen the text before it.
  void endRotationAfterFirstPrompt() { driver.callerSendsAfter("PROMPT", "x", 10 * kMs); }
  void pressAfter(std::string_view seen, std::string_view keys) { driver.callerSendsAfter(seen, keys, 200 * kMs); }

  std::string banner() const { return "\r\n" + DoorFixture::stamped("[VORANTIS 1.20] 2 "); }
  std::string requestsWithout(bool statuses = false) const { return driver.requestLog(statuses); }
  bool endsWith(const std::string& text, const std::string& tail) const {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }

  DoorFixture door;
  SimulatedCaller caller{1};
  SimulatedDriver& driver = caller.driver;
};

}  // namespace

TEST_F(RemoteRun, TheRoadOfOneCallToALogOn) {
  door.write("ansi/logo.a1", "\x1b[1mLOGO\r\nSECOND LINE");
  door.write("ansi/prompt.a1", "2\r\nFIRST PROMPT\r\n\x1b[1mOTHER PROMPT\r\n");
  driver.callerSendsAfter("OTHER PROMPT", "x", 10 * kMs);  // during the second turn
  pressAfter(" log off", " ");
  pressAfter("[LOG OFF]", " ");
  pressAfter(" log off", "\r");
  EXPECT_EQ(door.run({"2"}), ExitCode::LogOn);

  EXPECT_EQ(driver.callerReceived(), kStart + "found." + "\x1b[1mLOGO\r\nSECOND LINE" +
                                         "\x1b[23;1HFIRST PROMPT\x1b[23;1H\x1b[1mOTHER PROMPT" + kNotice + kPos1 +
                                         kPos2 + kPos1);
  EXPECT_EQ(door.log(),
            banner() + DoorFixture::stamped("ANSI DETECTED") + DoorFixture::stamped("USER CHOOSES TO LOGON"));
  const std::string requests = requestsWithout();
  const std::string head =
      "init(255) init(1) init(255) block(1,2) init(255) block(1,18) purgeIn(1) purgeOut(1) purgeIn(1) "
      "write(1,27) write(1,91) write(1,54) write(1,110) read(1,27) purgeIn(1) init(255) block(1,6) "
      "write(1,27) write(1,91)";
  EXPECT_EQ(requests.substr(0, head.size()), head);
  EXPECT_TRUE(endsWith(requests, "read(1,13) purgeIn(1) deinit(1)")) << requests;
  EXPECT_EQ(requests.find("dtr"), std::string::npos);  // the line stays up for the board
  EXPECT_TRUE(driver.connected());
  // The waits of the start-up; the prompt turns wait on the line, not in sleeps.
  EXPECT_EQ(door.fakeOs.sleeps, (std::vector<std::uint64_t>{983040, 983040, 1966080}));
  EXPECT_EQ(DoorFixture::screenRow(1), "NOTICE");
  EXPECT_EQ(DoorFixture::screenRow(17), "     [LOG ON]");
  EXPECT_EQ(DoorFixture::screenRow(18), "      log off]");  // nothing erases the longer overlay line
}

TEST_F(RemoteRun, LogOffPlaysTheGoodbyeDrainsAndHangsUp) {
  endRotationAfterFirstPrompt();
  pressAfter(" log off", "n");
  pressAfter("[LOG OFF]", "\r");
  EXPECT_EQ(door.run({"2"}), ExitCode::LogOff);
  // The whole goodbye reached the caller before DTR went down.
  EXPECT_EQ(driver.callerReceived(), kStart + "found." + kLogo + kTurn + kNotice + kPos1 + kPos2 + kGoodbye);
  EXPECT_TRUE(endsWith(requestsWithout(), "write(1,10) dtr(1,0) deinit(1)"));
  EXPECT_EQ(driver.requestsAtHangUp(), driver.requests().size() - 1);  // hung up by the dtr request
  EXPECT_EQ(door.log(),
            banner() + DoorFixture::stamped("ANSI DETECTED") + DoorFixture::stamped("USER CHOOSES TO LOGOFF"));
}

TEST_F(RemoteRun, ACallerWithoutAnsiIsShownTheNoticeAndKicked) {
  struct Case {
    std::string noticeFile;  // empty: none, the built-in lines
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"", "YOU NEED AT LEAST ANSI-EMULATION TO ACCESS THIS BOARD.\r\n<CLICK>\r\n"},
      {"SORRY, ANSI ONLY\r\n\x1b[1mBYE", "SORRY, ANSI ONLY\r\n\x1b[1mBYE\r\n"},
  };
  for (const Case& c : cases) {
    DoorFixture door;
    door.writeMinimalDoor();
    if (!c.noticeFile.empty()) door.write("ansi/noansi.asc", c.noticeFile);
    SimulatedCaller caller(1);
    SimulatedDriver& driver = caller.driver;
    driver.setDrainRate(960);
    EXPECT_EQ(door.run({"2"}), ExitCode::LogOff);
    // Drained before the hang-up, so the caller got every line.
    EXPECT_EQ(driver.callerReceived(), kStart + "failed.\r\n" + c.sent);
    EXPECT_TRUE(driver.dtrLowered());
    const std::string requests = driver.requestLog();
    EXPECT_TRUE(endsWith(requests, "status(1) dtr(1,0) deinit(1)")) << requests;
    EXPECT_EQ(door.log(), "\r\n" + DoorFixture::stamped("[VORANTIS 1.20] 2 ") +
                              DoorFixture::stamped("ANSI NOT DETECTED") + DoorFixture::stamped("USER WILL BE KICKED"));
  }
}

TEST_F(RemoteRun, WithTheCheckOffTheCallerIsToldNothingAboutTheProbe) {
  struct Case {
    std::uint32_t rate;  // 0: a link that takes every byte at once
    bool answers;
    bool requestSent;  // the request follows the blank line, unless that takes longer than the wait
    bool ansi;
    int turns = 1;  // at one byte a second a turn outlasts its 100 ms: the key is seen a turn later
  };
  for (const Case& c : {Case{0, true, true, true}, Case{0, false, true, false}, Case{960, true, true, true},
                        Case{1, true, false, false, 2}}) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << " answers " << c.answers);
    DoorFixture door;
    door.writeMinimalDoor();
    door.writeConfig("6", "17", "no", "3");
    SimulatedCaller caller(1);
    SimulatedDriver& driver = caller.driver;
    driver.setDrainRate(c.rate);
    if (c.answers) driver.answerCursorRequests();
    driver.callerSendsAfter("PROMPT", "x", 10 * kMs);
    driver.callerSendsAfter(" log off", "\r", 200 * kMs);
    EXPECT_EQ(door.run({"2"}), ExitCode::LogOn);
    std::string turns;
    for (int i = 0; i < c.turns; ++i) turns += kTurn;
    EXPECT_EQ(driver.callerReceived(), (c.requestSent ? "\r\n\x1b[6n" : "\r\n") + kLogo + turns + kNotice + kPos1);
    // The two-second wait follows an answer only.
    const std::vector<std::uint64_t> waits =
        c.ansi ? std::vector<std::uint64_t>{983040, 1966080} : std::vector<std::uint64_t>{983040};
    EXPECT_EQ(door.fakeOs.sleeps, waits);
    EXPECT_NE(door.log().find(c.ansi ? "ANSI DETECTED" : "ANSI NOT DETECTED"), std::string::npos);
    EXPECT_EQ(door.log().find("KICKED"), std::string::npos);
  }
}

TEST_F(RemoteRun, NoCarrierAtStartEndsWith99AndNoFurtherRequest) {
  driver.hangUp();
  EXPECT_EQ(door.run({"2"}), ExitCode::LogOff);
  EXPECT_EQ(driver.requestLog(), "init(255) init(1) status(1)");
  EXPECT_EQ(door.log(), banner() + DoorFixture::stamped("NO CARRIER DETECTED"));
}

TEST_F(RemoteRun, NoDriverEndsWith21AfterTheDetectionRequestAlone) {
  driver.setSignature(0);
  EXPECT_EQ(door.run({"2"}), ExitCode::NoFossil);
  EXPECT_EQ(driver.requestLog(), "init(255)");
  EXPECT_EQ(door.log(), banner() + DoorFixture::stamped("FOSSIL NOT PRESENT"));
}

TEST_F(RemoteRun, ACallerWhoHangsUpLaterIsNeitherLoggedOnNorSaidGoodbyeTo) {
  struct Case {
    const char* phase;
    std::vector<std::string> keysAfter;  // texts after which the caller presses a key
    std::string hangUpAfter;
  };
  const std::vector<Case> cases = {
      {"logo", {}, "LO"},
      {"prompts", {}, "PROMPT"},
      {"choice 1", {"PROMPT"}, " log off"},
      {"choice 2", {"PROMPT", " log off"}, "[LOG OFF]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    DoorFixture door;
    door.writeMinimalDoor();
    SimulatedCaller caller(1);
    SimulatedDriver& driver = caller.driver;
    driver.setDrainRate(960);
    driver.answerCursorRequests();
    for (const std::string& seen : c.keysAfter) driver.callerSendsAfter(seen, " ", 10 * kMs);
    driver.hangUpAfter(c.hangUpAfter, 20 * kMs);
    EXPECT_EQ(door.run({"2"}), ExitCode::LogOff);
    EXPECT_EQ(door.log(), "\r\n" + DoorFixture::stamped("[VORANTIS 1.20] 2 ") + DoorFixture::stamped("ANSI DETECTED") +
                              DoorFixture::stamped("NO CARRIER DETECTED"));
    EXPECT_EQ(driver.handedOver().find("GOODBYE"), std::string::npos);
    EXPECT_TRUE(endsWith(driver.requestLog(false), "dtr(1,0) deinit(1)"));
    // Screens still run on after an early hang-up: the notice and the first overlay were handed over.
    EXPECT_NE(driver.handedOver().find(kNotice + kPos1), std::string::npos);
  }
}

TEST_F(RemoteRun, AnArrowKeyArrivingWholeTogglesOnce) {
  endRotationAfterFirstPrompt();
  pressAfter(" log off", "\x1b[A");
  pressAfter("[LOG OFF]", "\r");
  EXPECT_EQ(door.run({"2"}), ExitCode::LogOff);
  EXPECT_EQ(driver.callerReceived(), kStart + "found." + kLogo + kTurn + kNotice + kPos1 + kPos2 + kGoodbye);
}

TEST_F(RemoteRun, AnArrowKeyWhoseLetterComesAfterThePurgeTogglesTwice) {
  endRotationAfterFirstPrompt();
  pressAfter(" log off", "\x1b[");
  driver.callerSendsAfter("[LOG OFF]", "A", 50 * kMs);
  pressAfter(" log off", "\r");
  EXPECT_EQ(door.run({"2"}), ExitCode::LogOn);
  EXPECT_EQ(driver.callerReceived(), kStart + "found." + kLogo + kTurn + kNotice + kPos1 + kPos2 + kPos1);
}

TEST_F(RemoteRun, AKeySwallowedBySendTextIsShownAndEndsNothing) {
  driver.setDrainRate(0);
  // Typed as the prompt's cursor placement goes out: sendText takes it and shows it locally.
  driver.callerSendsAfter("\x1b[23;1H", "Q");
  driver.callerSendsAfter("PROMPT", "x", 150 * kMs);  // during the second turn
  pressAfter(" log off", "\r");
  EXPECT_EQ(door.run({"2"}), ExitCode::LogOn);
  EXPECT_EQ(driver.callerReceived(), kStart + "found." + kLogo + kTurn + kTurn + kNotice + kPos1);
  const std::string requests = driver.requestLog(false);
  EXPECT_NE(requests.find("block(1,7) read(1,81) screen(81) init(255) block(1,6)"), std::string::npos) << requests;
}
