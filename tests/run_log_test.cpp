// The activity log: the level rule, the exact bytes of a stamped line, the separator, the cut at
// 255, the end-of-file mark, and concurrent doors sharing one log.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include "run/activity_log.h"
#include "run/door_state.h"
#include "support/door_fixture.h"

namespace {

// The fake clock fixes the stamp, and the zero minute checks the padding. Only the exact
// lower-case "empty" yields a bare line end with no stamp; "Empty" is logged as ordinary text, so
// the comparison must stay case-sensitive.
TEST(RunLogTest, StampedLineBytes) {
  DoorFixture door;
  door.fakeOs.time = LocalTime{2026, 10, 3, 21, 0, 59};
  logEvent("USER CHOOSES TO LOGON");
  logEvent("empty");
  logEvent("Empty");
  EXPECT_EQ(door.log(),
            "10/03/2026 21:00:59 \xFE USER CHOOSES TO LOGON\r\n"
            "\r\n"
            "10/03/2026 21:00:59 \xFE Empty\r\n");
}

TEST(RunLogTest, LevelRule) {
  struct Case {
    int level;
    bool localMode;
    bool written;
  };
  // Level 3 writes in both modes, level 2 only for a remote caller, level 1 in neither.
  const Case cases[] = {{3, true, true},  {3, false, true},  {2, false, true},
                        {2, true, false}, {1, false, false}, {1, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " local " << c.localMode);
    DoorFixture door;
    doorState().logLevel = static_cast<std::uint8_t>(c.level);
    doorState().localMode = c.localMode;
    logEvent("X");
    if (c.written) {
      EXPECT_EQ(door.log(), DoorFixture::stamped("X"));
    } else {
      EXPECT_FALSE(door.dir.exists("vorantis.log"));  // not even created
    }
  }
}

TEST(RunLogTest, LineIsCutAt255BeforeItsLineEnd) {
  DoorFixture door;
  logEvent(std::string(240, 'M'));
  const std::string log = door.log();
  // The stamp takes 10 + 1 + 8 + 3 = 22 bytes, so 233 of the 240 Ms fit below 255. CR and LF are
  // added after the cut, which makes 257.
  ASSERT_EQ(log.size(), 257u);
  EXPECT_EQ(log.substr(0, 22), "03/12/1996 09:05:07 \xFE ");
  EXPECT_EQ(log.substr(22, 233), std::string(233, 'M'));
  EXPECT_EQ(log.substr(255), "\r\n");
}

TEST(RunLogTest, EndOfFileMarkAndWhatFollowsAreCut) {
  DoorFixture door;
  door.write("vorantis.log", "old line\r\n\x1a junk");
  logEvent("NEW");
  EXPECT_EQ(door.log(), "old line\r\n" + DoorFixture::stamped("NEW"));
}

TEST(RunLogTest, TwoDigits) {
  // The width is a minimum: short values gain a zero, while 1996 keeps its four digits.
  EXPECT_EQ(twoDigits(0), "00");
  EXPECT_EQ(twoDigits(9), "09");
  EXPECT_EQ(twoDigits(10), "10");
  EXPECT_EQ(twoDigits(1996), "1996");
}

// Several nodes share one log: every line of every door arrives whole.
TEST(RunLogTest, ConcurrentDoorsNeverTearOrLoseALine) {
  DoorFixture door;
  constexpr int kDoors = 6;
  constexpr int kLines = 200;
  // With this padding the longest line is 22 + 16 + 150 = 188 bytes, so the cut at 255 can't hide
  // a damaged tail.
  const std::string padding(150, 'p');
  std::vector<pid_t> children;
  for (int d = 0; d < kDoors; ++d) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kLines; ++i)
        logEvent("NODE " + std::to_string(d) + " LINE " + std::to_string(i) + " " + padding);
      // _exit keeps the child from running the destructor of the fixture it shares with the
      // parent, and from carrying on with the fork loop.
      _exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream lines(door.log());
  std::set<std::string> seen;
  std::string line;
  while (std::getline(lines, line, '\n')) {
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    ASSERT_EQ(line.substr(0, 22), "03/12/1996 09:05:07 \xFE ");
    // Each text is unique by door and line number, so 1200 distinct entries mean that none was
    // lost.
    seen.insert(line.substr(22));
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kDoors * kLines));
  for (int d = 0; d < kDoors; ++d) {
    for (int i = 0; i < kLines; i += 37) {
      EXPECT_TRUE(seen.count("NODE " + std::to_string(d) + " LINE " + std::to_string(i) + " " + padding));
    }
  }
}

}  // namespace
