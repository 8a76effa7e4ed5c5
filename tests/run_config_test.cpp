// The configuration reader: comments, the number rule on value lines, the ANSI check's spellings,
// the log level, and the errors that end the run.
#include <gtest/gtest.h>

#include "run/config.h"
#include "run/door_state.h"
#include "support/door_fixture.h"

namespace {

// What a load should leave in the door state, in the order of the file's value lines. The level is
// the one stored, not the one typed: 0, 4 and 255 in the file all come out as 3, while 256 ends
// the run.
struct Values {
  int column, row;
  bool ansiCheck;
  int level;
};

struct Case {
  const char* name;
  std::string file;
  std::optional<Values> values;  // nothing: the run ends with 15
};

// Turns the way loadConfig() ends into a value the tests can compare: the exit code carried by
// RunEnded, or nothing when it returns normally. Any other exception passes through and fails the
// test.
std::optional<ExitCode> loadEnds() {
  try {
    loadConfig();
  } catch (const RunEnded& ended) {
    return ended.code;
  }
  return std::nullopt;
}

TEST(RunConfigTest, ReadsValuesByTheLineAndNumberRules) {
  const std::string longComment = std::string(255, 'x') + ";";  // ';' past byte 255 is not a comment
  // A line holding a comment is dropped whole, even with a number before the ';'. In "comments
  // anywhere" the 6 goes with its line, so the column is 7 and the row 9.
  const Case cases[] = {
      {"plain", "6\r\n17\r\nyes\r\n2\r\n", Values{6, 17, true, 2}},
      {"comments anywhere", "; head\r\n6 ; col\r\n7\r\n;x\r\n9\r\nNO\r\n1\r\n", Values{7, 9, false, 1}},
      {"no", "1\r\n2\r\nno\r\n1\r\n", Values{1, 2, false, 1}},
      {"No", "1\r\n2\r\nNo\r\n1\r\n", Values{1, 2, false, 1}},
      {"nO is on", "1\r\n2\r\nnO\r\n1\r\n", Values{1, 2, true, 1}},
      {"NO and a blank is on", "1\r\n2\r\nNO \r\n1\r\n", Values{1, 2, true, 1}},
      {"empty third value is on", "1\r\n2\r\n\r\n1\r\n", Values{1, 2, true, 1}},
      {"leading blanks, sign, hex", "  6\r\n+6\r\nyes\r\n$2\r\n", Values{6, 6, true, 2}},
      {"hex 17", "$11\r\n$ff\r\nyes\r\n2\r\n", Values{17, 255, true, 2}},
      {"levels 0, 3, 4, 255 give 3", "1\r\n2\r\nyes\r\n0\r\n", Values{1, 2, true, 3}},
      {"level 255", "1\r\n2\r\nyes\r\n255\r\n", Values{1, 2, true, 3}},
      {"level 4", "1\r\n2\r\nyes\r\n4\r\n", Values{1, 2, true, 3}},
      {"long line with late ';' is a value", longComment + "\r\n", std::nullopt},
      {"lines after the fourth are never read", "1\r\n2\r\nyes\r\n2\r\nrubbish\r\n", Values{1, 2, true, 2}},
      {"end of text mark ends the file", "1\r\n2\r\nyes\r\n2\x1a", Values{1, 2, true, 2}},
      {"trailing blank", "6 \r\n17\r\nyes\r\n2\r\n", std::nullopt},
      {"comments only", "; a\r\n; b\r\n", std::nullopt},
      {"ends after two values", "6\r\n17\r\n", std::nullopt},
      {"LF-only lines read as one line", "6\n17\nyes\n2\n", std::nullopt},
      {"out of range 300", "300\r\n17\r\nyes\r\n2\r\n", std::nullopt},
      {"out of range -1", "6\r\n-1\r\nyes\r\n2\r\n", std::nullopt},
      {"level out of range", "6\r\n17\r\nyes\r\n256\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new door directory for each case, because the log is compared whole below and must hold no
    // line from an earlier case.
    DoorFixture door;
    door.write("vorantis.cfg", c.file);
    const auto ended = loadEnds();
    const DoorState& state = doorState();
    if (!c.values) {
      EXPECT_EQ(ended, ExitCode::BadNumber);
      // Exactly one line is expected, also where the file fails before its level line is reached.
      EXPECT_EQ(door.log(), DoorFixture::stamped("ERROR iN FILE ( " + door.directory() + "vorantis.cfg )"));
      continue;
    }
    // Stops the whole test, since the state fields mean nothing after a load that ended the run.
    ASSERT_EQ(ended, std::nullopt);
    EXPECT_EQ(state.choiceColumn, c.values->column);
    EXPECT_EQ(state.choiceRow, c.values->row);
    EXPECT_EQ(state.ansiCheck, c.values->ansiCheck);
    EXPECT_EQ(state.logLevel, c.values->level);
  }
}

TEST(RunConfigTest, MissingFileEndsWith10AndIsLoggedWhateverTheLevel) {
  // No configuration is written here, so no level has been read when the error is logged.
  DoorFixture door;
  EXPECT_EQ(loadEnds(), ExitCode::FileNotFound);
  EXPECT_EQ(door.log(), DoorFixture::stamped("FILENAME (" + door.directory() + "vorantis.cfg ) WAS NOT FOUND!"));
}

TEST(RunConfigTest, FileIsFoundWhateverItsLetterCase) {
  DoorFixture door;
  door.write("VORANTIS.CFG", "6\r\n17\r\nno\r\n2\r\n");
  EXPECT_EQ(loadEnds(), std::nullopt);
  EXPECT_FALSE(doorState().ansiCheck);
}

}  // namespace
