// Run-flow scenarios in local mode: the door run whole on the fakes, checked by its exit status,
// its log and its screen.
#include <gtest/gtest.h>

#include <filesystem>

#include "display/console.h"
#include "run/door_state.h"
#include "support/door_fixture.h"

namespace {

constexpr std::uint64_t kMs = 1000;

class RunFlowTest : public ::testing::Test {
 protected:
  void SetUp() override { door.writeMinimalDoor(); }
  std::string banner(std::string_view arguments) const {
    return "\r\n" + DoorFixture::stamped("[VORANTIS 1.20] " + std::string(arguments));
  }
  DoorFixture door;
};

TEST_F(RunFlowTest, EnterAtTheChoiceLogsOnWithTheWholeLogAtLevel3) {
  door.pressAt(50 * kMs, ' ');  // ends the rotation only
  door.pressAt(500 * kMs, 13);
  EXPECT_EQ(door.run(), ExitCode::LogOn);
  EXPECT_EQ(door.log(),
            banner("") + DoorFixture::stamped("LOCAL MODE ENGAGED") + DoorFixture::stamped("USER CHOOSES TO LOGON"));
  // The notice from the top left, the overlay for choice 1 at column 6, rows 17 and 18.
  EXPECT_EQ(DoorFixture::screenRow(1), "NOTICE");
  EXPECT_EQ(DoorFixture::screenRow(17), "     [LOG ON]");
  EXPECT_EQ(DoorFixture::screenRow(18), "      log off");
  EXPECT_EQ(doorState().choice, 1);
}

TEST_F(RunFlowTest, EnterDuringTheRotationOnlyEndsTheRotation) {
  door.pressAt(50 * kMs, 13);
  door.pressAt(300 * kMs, 'x');  // toggles to 2
  door.pressAt(600 * kMs, 13);
  EXPECT_EQ(door.run({"0"}), ExitCode::LogOff);
  // Argument "0" writes no line about local mode.
  EXPECT_EQ(door.log(), banner("0 ") + DoorFixture::stamped("USER CHOOSES TO LOGOFF"));
  EXPECT_NE(DoorFixture::screenText().find("GOODBYE"), std::string::npos);
  EXPECT_EQ(DoorFixture::screenRow(18), "     [LOG OFF]");
}

TEST_F(RunFlowTest, KeysToggleAndNeitherZeroNorBracketCounts) {
  door.pressAt(50 * kMs, ' ');
  door.pressAt(200 * kMs, '[');
  door.pressAt(300 * kMs, 0);
  door.pressAt(400 * kMs, 'a');  // 2
  door.pressAt(500 * kMs, 'b');  // 1
  door.pressAt(600 * kMs, 'c');  // 2
  door.pressAt(700 * kMs, 13);
  EXPECT_EQ(door.run({"0"}), ExitCode::LogOff);
}

TEST_F(RunFlowTest, ExtendedKeyEndingTheRotationStartsTheChoiceToggled) {
  door.pressExtendedAt(50 * kMs, 72);  // Up: the rotation takes the 0, the loop the 72
  door.pressAt(500 * kMs, 13);
  EXPECT_EQ(door.run({"0"}), ExitCode::LogOff);
}

TEST_F(RunFlowTest, TypedAheadLocalKeysAreKept) {
  // Both keys are waiting when the rotation polls: it takes the first, the loop the second.
  door.pressAt(10 * kMs, ' ');
  door.pressAt(20 * kMs, 13);
  EXPECT_EQ(door.run({"0"}), ExitCode::LogOn);
}

TEST_F(RunFlowTest, LogLevel2InLocalModeWritesOnlyLocalModeEngaged) {
  door.writeMinimalDoor(2);
  door.pressAt(50 * kMs, ' ');
  door.pressAt(200 * kMs, 13);
  EXPECT_EQ(door.run(), ExitCode::LogOn);
  EXPECT_EQ(door.log(), DoorFixture::stamped("LOCAL MODE ENGAGED"));
}

TEST_F(RunFlowTest, LogLevel2WithArgumentZeroNeverTouchesTheLog) {
  door.writeMinimalDoor(2);
  door.pressAt(50 * kMs, ' ');
  door.pressAt(200 * kMs, 13);
  EXPECT_EQ(door.run({"0"}), ExitCode::LogOn);
  EXPECT_FALSE(door.dir.exists("vorantis.log"));
}

TEST_F(RunFlowTest, LogLevel1NeverCreatesTheLog) {
  door.writeMinimalDoor(1);
  door.pressAt(50 * kMs, ' ');
  door.pressAt(200 * kMs, 13);
  EXPECT_EQ(door.run(), ExitCode::LogOn);
  EXPECT_FALSE(door.dir.exists("vorantis.log"));
}

TEST_F(RunFlowTest, ExtraArgumentsAppearInTheBanner) {
  door.pressAt(50 * kMs, ' ');
  door.pressAt(200 * kMs, 13);
  EXPECT_EQ(door.run({"0", "extra"}), ExitCode::LogOn);
  EXPECT_EQ(door.log().substr(0, banner("0 extra ").size()), banner("0 extra "));
}

TEST_F(RunFlowTest, InvalidPortArgumentsEndWith20AsTyped) {
  for (const char* argument : {"5", "01", "COM1", ""}) {
    SCOPED_TRACE(argument);
    DoorFixture fresh;
    fresh.writeMinimalDoor(2);
    EXPECT_EQ(fresh.run({argument, "x"}), ExitCode::BadPort);
    EXPECT_EQ(fresh.log(), DoorFixture::stamped("PARAMTER (" + std::string(argument) + ") IS NOT A VALID PORT"));
  }
}

TEST_F(RunFlowTest, RemoteRunWithoutDriverEndsWith21) {
  door.writeMinimalDoor(2);
  EXPECT_EQ(door.run({"2"}), ExitCode::NoFossil);
  EXPECT_EQ(door.log(), DoorFixture::stamped("FOSSIL NOT PRESENT"));
  EXPECT_EQ(doorState().port, 1);
}

TEST_F(RunFlowTest, CtrlBreakEndsWith255AndLogsNothingMore) {
  door.breakAt(250 * kMs);
  EXPECT_EQ(door.run({"0"}), ExitCode::Break);
  EXPECT_EQ(door.log(), banner("0 "));
  EXPECT_NE(DoorFixture::screenText().find("^C"), std::string::npos);
}

TEST_F(RunFlowTest, NoThemeEndsWith1OnTheConsoleAndLogsNothing) {
  door.remove("ansi/prompt.a1");
  EXPECT_EQ(door.run(), ExitCode::NoTheme);
  EXPECT_FALSE(door.dir.exists("vorantis.log"));
  EXPECT_NE(DoorFixture::screenText().find("NO CONFIG FOUND!"), std::string::npos);
}

// Each file the run needs, missing, ends the run with 10 and its own message form.
TEST_F(RunFlowTest, MissingFilesEndWith10) {
  struct Case {
    const char* file;
    const char* message;  // after the directory
    bool toggle;          // pos2 is only opened at the first toggle, goodbye at log-off
  };
  const Case cases[] = {
      {"vorantis.cfg", "FILENAME (%vorantis.cfg ) WAS NOT FOUND!", false},
      {"ansi/vorantis.ans", "FILENAME (%ansi/vorantis.ans) WAS NOT FOUND!", false},
      {"ansi/pos1.ans", "FILENAME (%ansi/pos1.ans) WAS NOT FOUND!", false},
      {"ansi/pos2.ans", "FILENAME (%ansi/pos2.ans) WAS NOT FOUND!", true},
      {"ansi/goodbye.ans", "FILENAME (%ansi/goodbye.ans) WAS NOT FOUND!", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    DoorFixture fresh;
    fresh.writeMinimalDoor(3);
    fresh.remove(c.file);
    fresh.pressAt(50 * kMs, ' ');
    if (c.toggle) fresh.pressAt(200 * kMs, ' ');
    fresh.pressAt(400 * kMs, 13);
    EXPECT_EQ(fresh.run({"0"}), ExitCode::FileNotFound);
    std::string message = c.message;
    message.replace(message.find('%'), 1, fresh.directory());
    const std::string log = fresh.log();
    ASSERT_GE(log.size(), DoorFixture::stamped(message).size());
    EXPECT_EQ(log.substr(log.size() - DoorFixture::stamped(message).size()), DoorFixture::stamped(message));
  }
}

TEST_F(RunFlowTest, BadNumbersEndWith15) {
  {
    DoorFixture fresh;
    fresh.writeMinimalDoor();
    fresh.writeConfig("6", "300", "yes", "3");
    EXPECT_EQ(fresh.run({"0"}), ExitCode::BadNumber);
    // Nothing but the error: the banner comes after the configuration.
    EXPECT_EQ(fresh.log(), DoorFixture::stamped("ERROR iN FILE ( " + fresh.directory() + "vorantis.cfg )"));
  }
  {
    DoorFixture fresh;
    fresh.writeMinimalDoor();
    fresh.write("ansi/prompt.a1", "three\r\nA\r\n");
    EXPECT_EQ(fresh.run({"0"}), ExitCode::BadNumber);
    const std::string last = DoorFixture::stamped("ERROR IN FILE ( " + fresh.directory() + "ansi/prompt.a1 )");
    EXPECT_EQ(fresh.log(), banner("0 ") + last);
    EXPECT_EQ(DoorFixture::screenRow(1), "LOGO");  // the logo was shown before the prompt file was read
  }
}

TEST_F(RunFlowTest, LogThatCannotBeWrittenEndsWithItsOwnStatusAndConsoleLine) {
  std::filesystem::create_directories(door.dir.path() / "vorantis.log");
  EXPECT_EQ(door.run({"0"}), ExitCode::LogUnavailable);
  EXPECT_NE(DoorFixture::screenText().find("vorantis: cannot open the log"), std::string::npos);
}

}  // namespace

namespace {

// The sample door directory of the repository, run on the fakes: the overlay lands inside the
// notice at column 6, rows 17 and 18, and shows the selected choice.
TEST(RunSampleDoorTest, SampleDoorShowsTheNoticeAndTheSelectedChoice) {
  DoorFixture door;
  door.copySampleDoor();
  door.pressAt(250 * kMs, ' ');
  door.pressAt(500 * kMs, ' ');
  std::string row17, row18;
  door.fakeOs.at(600 * kMs, [&] {
    row17 = DoorFixture::screenRow(17);
    row18 = DoorFixture::screenRow(18);
  });
  door.pressAt(700 * kMs, 13);
  EXPECT_EQ(door.run({"0"}), ExitCode::LogOff);
  EXPECT_NE(row17.find("LOG ON"), std::string::npos);
  EXPECT_EQ(row18.find("\xAF LOG OFF"), 6u);  // the marker on the selected line
  EXPECT_EQ(row17.find('\xAF'), std::string::npos);
  EXPECT_NE(DoorFixture::screenText().find("thank you for calling"), std::string::npos);
}

}  // namespace
