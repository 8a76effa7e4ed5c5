// The caller's ANSI probe (what came back within the wait, and the wait itself), and the replies a
// terminal sends that the door's key reads take out.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "serial/ansi_probe.h"
#include "serial/caller_keys.h"
#include "serial/fossil.h"
#include "support/fake_os.h"
#include "support/simulated_caller.h"

namespace {

class AnsiProbe : public testing::Test {
 protected:
  // clock is declared before caller, so it is built first and destroyed last. driver refers into
  // caller and has to stay below it.
  FakeOs clock;
  SimulatedCaller caller{1};
  SimulatedDriver& driver = caller.driver;
};

}  // namespace

// The first byte counts as it always has; a cursor report anywhere after it counts too (a key
// the caller pressed while waiting came first), and nothing else does.
TEST(AnsiProbeAnswer, JudgesByTheFirstByteOrACursorReport) {
  struct Case {
    std::string answer;
    bool ansi;
  };
  const std::vector<Case> cases = {
      {"\x1b[12;40R", true},     {"0", true},  {"5x", true}, {"9", true},   {"H", true},
      {"[", true},               {"R", false}, {"A", false}, {" ", false}, {"\r", false},
      {"A\x1b[", false},         {"\r\x1b[24;80R", true},    {" \r x\x1b[1;1R\r", true},
      {"\r \r  \r", false},      {"x\x1b[24;80", false},      {"x\x1b[?1;2c", false},
      {"x\x1b[24R", false},       {"x\x1b[;80R", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.answer));
    FakeOs time;
    SimulatedCaller caller(1);
    SimulatedDriver& line = caller.driver;
    line.callerSends("5");  // typed before the probe: purged first
    line.callerSendsAt(500000, c.answer);
    EXPECT_EQ(probeAnsi(1), c.ansi);
    const std::string log = line.requestLog(false);
    EXPECT_EQ(log.rfind("purgeIn(1) write(1,27) write(1,91) write(1,54) write(1,110) read(1," +
                            std::to_string(static_cast<std::uint8_t>(c.answer[0])) + ") ",
                        0),
              0u)
        << log;
    EXPECT_TRUE(log.ends_with(" purgeIn(1)")) << log;
    EXPECT_EQ(line.receivePending(), 0u);  // the rest of the answer is dropped
    EXPECT_EQ(time.sleeps, (std::vector<std::uint64_t>{983040}));
  }
}

TEST_F(AnsiProbe, AnAnsiTerminalAnswersTheCursorRequest) {
  driver.answerCursorRequests("\x1b[24;80R", 50000);
  EXPECT_TRUE(probeAnsi(1));
  EXPECT_EQ(driver.callerReceived(), "\x1b[6n");
  EXPECT_FALSE(inputAvailable(1));
}

TEST_F(AnsiProbe, NoAnswerIsNoAnsi) {
  EXPECT_FALSE(probeAnsi(1));
  EXPECT_EQ(driver.requestLog(false), "purgeIn(1) write(1,27) write(1,91) write(1,54) write(1,110) purgeIn(1)");
}

TEST_F(AnsiProbe, AnAnswerAfterTheWaitIsNoAnsiAndStaysForLaterReaders) {
  // The wait ends before the answer comes at 1500000, and the extra 1000000 below carries the
  // clock past it. The closing purge has run by then, so all six bytes are still queued.
  driver.answerCursorRequests("\x1b[1;1R", 1500000);
  EXPECT_FALSE(probeAnsi(1));
  clock.advance(1000000);
  EXPECT_TRUE(inputAvailable(1));
  EXPECT_EQ(driver.receivePending(), 6u);
}

TEST_F(AnsiProbe, TheRequestFollowsWhatWasQueuedBeforeIt) {
  driver.setDrainRate(100);  // "ab" takes 20 ms
  driver.answerCursorRequests();
  fossilWriteChar(1, 'a');
  fossilWriteChar(1, 'b');
  EXPECT_TRUE(probeAnsi(1));
  EXPECT_EQ(driver.callerReceived(), "ab\x1b[6n");
}

TEST_F(AnsiProbe, WithOutputPendingNothingIsSentAndTheCallerAloneDecides) {
  driver.setDrainRate(1);  // "ab" takes two seconds, longer than the answer's wait
  driver.answerCursorRequests();
  fossilWriteChar(1, 'a');
  fossilWriteChar(1, 'b');
  // The digit can be read only if the purge falls before 1.5 s and the read after it, so the probe
  // takes longer here than the single wait of 0.98 s.
  driver.callerSendsAt(1500000, "7");  // after the purge
  EXPECT_TRUE(probeAnsi(1));
  EXPECT_EQ(driver.requestLog(false), "write(1,97) write(1,98) purgeIn(1) read(1,55) purgeIn(1)");
  driver.drainAll();
  EXPECT_EQ(driver.callerReceived(), "ab");
}

TEST(WaitSeconds, LengthsOfTheBiosWait) {
  struct Case {
    std::uint16_t seconds;
    std::vector<std::uint64_t> sleeps;
  };
  // The sleeps are whole multiples of 65536 microseconds: 15 for 1 second, 30 for 2 and 76 for 5,
  // so one second comes out 16960 short.
  const std::vector<Case> cases = {
      {0, {}},        {1, {983040}},       {2, {1966080}},
      {5, {4980736}}, {5000, {702152704}},  // the product keeps its low 32 bits only
  };
  for (const Case& c : cases) {
    FakeOs time;
    waitSeconds(c.seconds);
    EXPECT_EQ(time.sleeps, c.sleeps) << c.seconds;
    EXPECT_EQ(time.now(), c.sleeps.empty() ? 0 : c.sleeps[0]);
  }
}

// The door's key reads: a terminal's reply is taken out whole and is no key; a key sequence is
// taken whole and counts as its ESC.
TEST(CallerKeys, TerminalRepliesAreNoKeys) {
  struct Case {
    std::string input;
    std::optional<std::uint8_t> key;
    std::size_t left;
  };
  const std::vector<Case> cases = {
      {"\x1b[24;80R", std::nullopt, 0},
      {"\x1b[?1;2c\x1b[1;1R", std::nullopt, 0},
      {"\x1b[24;80R\x1b[?62;1;6cx!", 'x', 1},
      {"\r\x1b[24;80R", '\r', 8},
      {"\x1b[A", 27, 0},
      {"\x1b[24R", 27, 0},  // not a report: a key
      {"\x1b[?1;2", 27, 0},  // a reply cut short
      {"\x1bOP", 27, 1},
      {"\x1b", 27, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    FakeOs time;
    SimulatedCaller caller(1);
    caller.driver.callerSends(c.input);
    EXPECT_EQ(takeCallerKey(1), c.key);
    EXPECT_EQ(caller.driver.receivePending(), c.left);
  }
}
