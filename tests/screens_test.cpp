// The screen parts: the player's byte stream and drain waits, the overlay's dropped bytes and its
// placements, the prompt rotation, and the plain-text notice.
#include <gtest/gtest.h>

#include <functional>

#include "display/console.h"
#include "run/door_state.h"
#include "screens/choice_overlay.h"
#include "screens/no_ansi_notice.h"
#include "screens/prompt_rotator.h"
#include "screens/screen_player.h"
#include "support/door_fixture.h"
#include "support/door_test_driver.h"

namespace {

constexpr std::uint64_t kMs = 1000;

// Runs the step and hands back the exit code of a RunEnded, or nothing if the step returned
// normally. Any other exception passes through and fails the test.
template <typename Step>
std::optional<ExitCode> endsWith(Step step) {
  try {
    step();
  } catch (const RunEnded& ended) {
    return ended.code;
  }
  return std::nullopt;
}

class ScreensTest : public ::testing::Test {
 protected:
  // Sets up a remote caller on port 1 with theme 1, which is why the tests write ansi/prompt.a1
  // and expect "dtr 1 0". Tests of the local side switch localMode on themselves.
  void SetUp() override {
    doorState().port = 1;
    doorState().themeSuffix = "1";
  }
  DoorFixture door;
  DoorTestDriver driver;
};

// What the caller receives from a screen file: every byte in order, the first one always, a 26
// or the physical end ending it, and a drain wait ('|') before each CR and at the end.
TEST_F(ScreensTest, PlayerPassesBytesAndDrainsAtLineEnds) {
  struct Case {
    const char* name;
    std::string file;
    std::string transcript;
  };
  // The end of the file reads as a 26, and the first byte is passed on without a check, so an
  // empty file sends "\x1a". Literals such as "\x1a" "AB" are split because a hex escape would
  // otherwise swallow the letters A and B as further digits.
  const Case cases[] = {
      {"two lines", "AB\r\nC\r\n", "AB|\r\nC|\r\n|"},
      {"last line without line end", "AB\r\nC", "AB|\r\nC|"},
      {"empty file passes one 26", "", "\x1a|"},
      {"first byte 26 is passed on",
       "\x1a"
       "AB\x1aZZ",
       "\x1a"
       "AB|"},
      {"later 26 ends it", "AB\x1a\r\nZZ", "AB|"},
      {"LF-only lines drain at the end only", "A\nB\n", "A\nB\n|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The driver is shared by all cases, so its record must be emptied before each one.
    driver.transcript.clear();
    door.write("ansi/screen.ans", c.file);
    EXPECT_EQ(endsWith([] { playScreenFile("ansi/screen.ans"); }), std::nullopt);
    EXPECT_EQ(driver.transcript, c.transcript);
  }
}

TEST_F(ScreensTest, PlayerInLocalModeReachesOnlyTheLocalScreen) {
  doorState().localMode = true;
  door.write("ansi/logo.a1", "HELLO\r\nWORLD\r\n");
  playScreenFile("ansi/logo.a1");
  // An empty transcript also rules out drain waits, since those would show as '|'.
  EXPECT_EQ(driver.transcript, "");
  EXPECT_EQ(DoorFixture::screenRow(1), "HELLO");
  EXPECT_EQ(DoorFixture::screenRow(2), "WORLD");
}

TEST_F(ScreensTest, MissingScreenFileIsLoggedAndEndsWith10) {
  EXPECT_EQ(endsWith([] { playScreenFile("ansi/logo.a1"); }), ExitCode::FileNotFound);
  // The step names a relative path, but the log shows it with the program directory in front.
  EXPECT_EQ(door.log(), DoorFixture::stamped("FILENAME (" + door.directory() + "ansi/logo.a1) WAS NOT FOUND!"));
  EXPECT_EQ(driver.transcript, "");
}

TEST_F(ScreensTest, PlaceCursorSendsRowFirstAndMovesTheLocalCursor) {
  // The arguments are column, then row, while the escape sequence wants the row first: (6, 17)
  // becomes "17;6".
  placeCursor(6, 17);
  EXPECT_EQ(driver.sent(), "\x1b[17;6H");
  EXPECT_EQ(consoleScreen().cursorX, 6);
  EXPECT_EQ(consoleScreen().cursorY, 17);
}

// The overlay: two placements, the two bytes after the first line dropped, one drain at the end.
TEST_F(ScreensTest, OverlayDropsTheLineEndAndPlacesTheSecondLine) {
  struct Case {
    const char* name;
    std::string file;
    std::string sent;
  };
  // The first byte of each of the two lines is sent unchecked; after that a CR or 26 ends the
  // line. In "\r\nAB\r\nCD\r\n" the leading CR therefore goes out and the first line runs on
  // through AB. With "AB\rCD\r" the two dropped bytes are the CR and the C, leaving only "D". A
  // file with a single line has nothing left for the second placement, so a 26 is sent there.
  const Case cases[] = {
      {"well formed", "[ON]\r\n off\r\n", "\x1b[17;6H[ON]\x1b[18;6H off"},
      {"single line", "[ON]\r\n", "\x1b[17;6H[ON]\x1b[18;6H\x1a"},
      {"single line without line end", "[ON]", "\x1b[17;6H[ON]\x1b[18;6H\x1a"},
      {"empty first line", "\r\nAB\r\nCD\r\n",
       "\x1b[17;6H\r\nAB\x1b[18;6H"
       "CD"},
      {"lone CR line ends", "AB\rCD\r",
       "\x1b[17;6H"
       "AB\x1b[18;6H"
       "D"},
  };
  doorState().choiceColumn = 6;
  doorState().choiceRow = 17;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver.transcript.clear();
    door.write("ansi/pos1.ans", c.file);
    drawChoice("ansi/pos1.ans");
    EXPECT_EQ(driver.sent(), c.sent);
    EXPECT_EQ(driver.transcript.back(), '|');  // the drain wait closes the draw
  }
}

TEST_F(ScreensTest, OverlayAtTheConfiguredPlaceWithoutWrappingTheRow) {
  doorState().localMode = true;
  doorState().choiceColumn = 10;
  doorState().choiceRow = 4;
  door.write("ansi/pos2.ans", "one\r\ntwo\r\n");
  drawChoice("ansi/pos2.ans");
  // Column 10 counts from 1, hence nine blanks before the text.
  EXPECT_EQ(DoorFixture::screenRow(4), "         one");
  EXPECT_EQ(DoorFixture::screenRow(5), "         two");

  doorState().localMode = false;
  // The second line goes to row 255 + 1 = 256. Sum computed in a single byte would give 0 instead.
  doorState().choiceRow = 255;
  driver.transcript.clear();
  drawChoice("ansi/pos2.ans");
  EXPECT_EQ(driver.sent(), "\x1b[255;10Hone\x1b[256;10Htwo");
}

TEST_F(ScreensTest, MissingOverlayIsLoggedAndEndsWith10) {
  EXPECT_EQ(endsWith([] { drawChoice("ansi/pos2.ans"); }), ExitCode::FileNotFound);
  EXPECT_EQ(door.log(), DoorFixture::stamped("FILENAME (" + door.directory() + "ansi/pos2.ans) WAS NOT FOUND!"));
}

// Local rotation: the lines in order on row 23, one turn per 100 ms, until a key.
TEST_F(ScreensTest, PromptsRotateInOrderUntilAKey) {
  doorState().localMode = true;
  // Blanks before the count are accepted, and the count decides how many lines are read: with 3,
  // the fourth line is never shown.
  door.write("ansi/prompt.a1", "   3\r\nONE\r\nTWO\r\nTHREE\r\nNEVER\r\n");
  std::vector<std::string> shown;
  for (int turn = 0; turn < 7; ++turn) {
    // The samples fall in the middle of each turn, at 50, 150 and so on up to 650 ms, away from
    // the redraws at multiples of 100 ms.
    door.fakeOs.at(turn * 100 * kMs + 50 * kMs, [&shown] { shown.push_back(DoorFixture::screenRow(23)); });
  }
  door.pressAt(650 * kMs, 'k');
  rotatePrompts();
  // Row 23 is not erased: a shorter line leaves the end of a longer one.
  EXPECT_EQ(shown, (std::vector<std::string>{"ONE", "TWO", "THREE", "ONEEE", "TWOEE", "THREE", "ONEEE"}));
  EXPECT_FALSE(keyWaiting());  // the key was consumed
}

TEST_F(ScreensTest, ExtendedKeyLeavesItsSecondCodeWaiting) {
  doorState().localMode = true;
  door.write("ansi/prompt.a1", "1\r\nP\r\n");
  // An extended key arrives as two codes. The rotation takes only the first, so 80 stays for
  // whoever reads next.
  door.pressExtendedAt(10 * kMs, 80);
  rotatePrompts();
  ASSERT_TRUE(keyWaiting());
  EXPECT_EQ(nextKey(), 80);
}

TEST_F(ScreensTest, MissingPromptLinesAreEmptyAndLongOnesCut) {
  const std::string longLine(300, 'x');
  door.write("ansi/prompt.a1", "3\r\n" + longLine + "\r\nB\r\n");
  // 250 ms lies in the third turn, so each of the three lines is drawn once. The count promises a
  // third line that the file lacks; its turn sends only the cursor placement.
  door.fakeOs.at(250 * kMs, [this] { driver.callerSends("k"); });
  rotatePrompts();
  const std::string cursor = "\x1b[23;1H";
  EXPECT_EQ(driver.sent(), cursor + std::string(255, 'x') + cursor + "B" + cursor);
}

// A remote turn lasts at least 100 ms even when the line drains at once.
TEST_F(ScreensTest, RemoteTurnsLastAtLeast100Milliseconds) {
  door.write("ansi/prompt.a1", "2\r\nA\r\nB\r\n");
  // The key comes one microsecond before an eleventh turn could start at 1000 ms, so exactly ten
  // turns fit. Shorter turns would add draws to the expected bytes.
  door.fakeOs.at(1000 * kMs - 1, [this] { driver.callerSends("k"); });
  rotatePrompts();
  const std::string cursor = "\x1b[23;1H";
  std::string expected;
  for (int turn = 0; turn < 10; ++turn) expected += cursor + (turn % 2 == 0 ? "A" : "B");
  EXPECT_EQ(driver.sent(), expected);
  EXPECT_TRUE(driver.received.empty());  // the key was taken
}

TEST_F(ScreensTest, CarrierLossEndsTheRotation) {
  door.write("ansi/prompt.a1", "1\r\nA\r\n");
  // The line drops during the second turn, so A has been drawn twice. The rotation returns
  // normally here instead of throwing, which leaves the outcome to its caller.
  door.fakeOs.at(150 * kMs, [this] { driver.carrier = false; });
  rotatePrompts();
  EXPECT_EQ(driver.sent(), "\x1b[23;1HA\x1b[23;1HA");
}

TEST_F(ScreensTest, BadPromptFilesEndTheRun) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nothing: missing
    ExitCode code;
    std::string message;  // after "( " + path
  };
  // The count must lie between 1 and 20. A blank after it is an error, although blanks before it
  // are allowed.
  const Case cases[] = {
      {"missing", std::nullopt, ExitCode::FileNotFound, " ) WAS NOT FOUND!"},
      {"blank after the count", "3 \r\nA\r\n", ExitCode::BadNumber, " )"},
      {"empty count line", "\r\nA\r\n", ExitCode::BadNumber, " )"},
      {"count 0", "0\r\nA\r\n", ExitCode::BadNumber, " )"},
      {"count 21", "21\r\nA\r\n", ExitCode::BadNumber, " )"},
      {"negative count", "-1\r\nA\r\n", ExitCode::BadNumber, " )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fixture of its own gives each case an empty directory and log, so the missing file is
    // really missing and the log must hold exactly one line.
    DoorFixture fresh;
    doorState().themeSuffix = "1";
    if (c.file) fresh.write("ansi/prompt.a1", *c.file);
    driver.transcript.clear();
    EXPECT_EQ(endsWith([] { rotatePrompts(); }), c.code);
    // The rotation's messages have a blank inside the parentheses, "( path )", unlike the "(path)"
    // logged for screen and overlay files, so the two forms can't share one expected text.
    const std::string head = c.code == ExitCode::FileNotFound ? "FILENAME ( " : "ERROR IN FILE ( ";
    EXPECT_EQ(fresh.log(), DoorFixture::stamped(head + fresh.directory() + "ansi/prompt.a1" + c.message));
    EXPECT_EQ(driver.transcript, "");  // nothing of the file was shown
  }
}

TEST_F(ScreensTest, CountOf20IsAccepted) {
  // "$14" is hexadecimal for 20, so this checks the highest allowed count and the dollar notation
  // together.
  std::string file = "$14\r\n";
  for (int k = 1; k <= 20; ++k) file += std::to_string(k) + "\r\n";
  door.write("ansi/prompt.a1", file);
  // The caller presses a key once the 21st turn has started over with line 1.
  const std::string end = "\x1b[23;1H19\x1b[23;1H20\x1b[23;1H1";
  // Looks at the sent bytes every millisecond of fake time and schedules itself again until it
  // sends the key. It is captured by reference, so it must live until rotatePrompts() has
  // returned.
  std::function<void()> watch = [&] {
    // Past a few kilobytes the rotation has gone wrong: end it and let the check below fail.
    if (driver.sent().ends_with(end) || driver.sent().size() > 4096) {
      driver.callerSends("k");
    } else {
      door.fakeOs.at(door.fakeOs.now() + kMs, watch);
    }
  };
  door.fakeOs.at(kMs, watch);
  rotatePrompts();
  const std::string sent = driver.sent();
  // Without this check a shorter result would make the subtraction below wrap around.
  ASSERT_GE(sent.size(), end.size());
  EXPECT_EQ(sent.substr(sent.size() - end.size()), end);
}

TEST_F(ScreensTest, NoticeFileLinesGoToTheCallerAndTheConsoleThenDtrDrops) {
  struct Case {
    const char* name;
    std::string file;
    std::string sent;
  };
  // A line and its line end share 255 bytes: 254 bytes leave room for the CR but not the LF, and
  // the LF-only file is cut after 4 + 251 bytes with no line end at all. A 26 ends the file
  // wherever it stands. What came before it on the line is still sent with a line end, but a 26
  // right after a line end adds nothing. Only at the very start does it give one empty line, as an
  // empty file does.
  const Case cases[] = {
      {"two lines", "NO ANSI\r\nBYE\r\n", "NO ANSI\r\nBYE\r\n"},
      {"empty file sends one empty line", "", "\r\n"},
      {"last line without CR", "A\r\nB", "A\r\nB\r\n"},
      {"26 mid-line",
       "A\r\nB\x1a"
       "C\r\nD\r\n",
       "A\r\nB\r\n"},
      {"26 after a line end",
       "A\r\n\x1a"
       "B\r\n",
       "A\r\n"},
      {"26 first",
       "\x1a"
       "A\r\n",
       "\r\n"},
      {"254 bytes get CR only", std::string(254, 'x') + "\r\n", std::string(254, 'x') + "\r"},
      {"LF-only file is one line", "A\nB\n" + std::string(300, 'y'), ("A\nB\n" + std::string(300, 'y')).substr(0, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver.transcript.clear();
    // Each notice drops DTR again, so the requests are cleared to check for exactly one drop per
    // case.
    driver.requests.clear();
    door.write("ansi/noansi.asc", c.file);
    showNoAnsiNotice();
    EXPECT_EQ(driver.sent(), c.sent);
    EXPECT_EQ(driver.requests, (std::vector<std::string>{"dtr 1 0"}));
  }
  // Clears what the cases above printed, so that the next notice starts on row 1.
  resetConsole();
  door.write("ansi/noansi.asc", "\x1b[1mRAW\r\n");
  showNoAnsiNotice();
  // The ESC byte takes up the first cell as a character and is skipped here; "[1m" stays visible
  // because the console doesn't act on the sequence.
  EXPECT_EQ(DoorFixture::screenRow(1).substr(1), "[1mRAW");  // the console shows it raw
}

TEST_F(ScreensTest, BuiltInNoticeKeepsEachSidesSpelling) {
  // With no ansi/noansi.asc in the directory, the built-in text is used. The caller's text and the
  // console's differ in one word and both are pinned here, so they can't be merged into one
  // literal.
  showNoAnsiNotice();
  EXPECT_EQ(driver.sent(), "YOU NEED AT LEAST ANSI-EMULATION TO ACCESS THIS BOARD.\r\n<CLICK>\r\n");
  EXPECT_EQ(DoorFixture::screenRow(1), "YOU NEED AT LEAST ANSI-EMULTATION TO ACCESS THIS BOARD.");
  EXPECT_EQ(DoorFixture::screenRow(2), "<CLICK>");
  // The notice drains before the hang-up.
  EXPECT_EQ(driver.transcript.substr(driver.transcript.size() - 1), "|");
  EXPECT_EQ(driver.requests, (std::vector<std::string>{"dtr 1 0"}));
}

}  // namespace
