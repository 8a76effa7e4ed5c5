// The console model: window rules, blanking, character output with wrap and scroll, colours, the
// keyboard queue, Ctrl-Break, timed waits, tones and the painting cadence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/exit_code.h"
#include "display/console.h"
#include "platform/idle_rule.h"
#include "platform/signals.h"
#include "support/fake_console_host.h"
#include "support/fake_os.h"

namespace {

// Drives the console through its free functions and reads the outcome back from consoleScreen().
// That state is shared by the whole process, so the fixture resets it before and after each test.
// Two coordinate systems meet here: moveCursor, cursorColumn and cursorRow count from the window's
// corner, while cell, rowText and expectScreenCursor use 1-based screen positions. Tests that
// declare a FakeConsoleHost watch painting, keys and beeps; the others run headless. Time comes
// from FakeOs, so waits and paint intervals move only a fake clock.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { resetConsole(); }
  void TearDown() override { resetConsole(); }

  static void put(const std::string& bytes) {
    for (char c : bytes) putChar(static_cast<std::uint8_t>(c));
  }
  static const Cell& cell(int column, int row) { return consoleScreen().at(column, row); }
  // Both ends are inclusive and trailing blanks are kept, so an expected string must spell out its
  // spaces.
  static std::string rowText(int row, int from = 1, int to = kScreenColumns) {
    std::string text;
    for (int column = from; column <= to; ++column) text += static_cast<char>(cell(column, row).ch);
    return text;
  }
  static void expectScreenCursor(int x, int y) {
    EXPECT_EQ(consoleScreen().cursorX, x);
    EXPECT_EQ(consoleScreen().cursorY, y);
  }

  // As a member it is built before SetUp and destroyed after TearDown, so both resets run with the
  // fake clock in place.
  FakeOs fakeOs;
};

TEST_F(ConsoleTest, SetWindowIgnoresBadRectangles) {
  struct Case {
    int left, top, right, bottom;
  };
  // Covers an edge of 0, an edge past 80 or 25, and right or bottom lying before left or top.
  const std::vector<Case> bad = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26},
                                 {10, 1, 9, 25}, {1, 10, 80, 9}, {1, 1, 0, 25},  {81, 1, 81, 25}};
  // An accepted window homes the cursor, so parking it away from the corner exposes a bad
  // rectangle that is only partly ignored.
  moveCursor(30, 12);
  for (const Case& c : bad) {
    setWindow(c.left, c.top, c.right, c.bottom);
    const ConsoleScreen& s = consoleScreen();
    EXPECT_EQ(s.windowLeft, 1) << c.left << ',' << c.top << ',' << c.right << ',' << c.bottom;
    EXPECT_EQ(s.windowTop, 1);
    EXPECT_EQ(s.windowRight, 80);
    EXPECT_EQ(s.windowBottom, 25);
    expectScreenCursor(30, 12);
  }
  setWindow(5, 5, 5, 5);  // a single cell is a window
  expectScreenCursor(5, 5);
  setWindow(1, 1, 80, 25);
  expectScreenCursor(1, 1);
}

TEST_F(ConsoleTest, PositionsAreRelativeToTheWindow) {
  // This window is 11 columns by 4 rows, so (3, 2) below lands on screen column 10+3-1 = 12 and
  // row 5+2-1 = 6.
  setWindow(10, 5, 20, 8);
  EXPECT_EQ(cursorColumn(), 1);
  EXPECT_EQ(cursorRow(), 1);
  moveCursor(3, 2);
  expectScreenCursor(12, 6);
  EXPECT_EQ(cursorColumn(), 3);
  EXPECT_EQ(cursorRow(), 2);
  moveCursor(11, 4);
  expectScreenCursor(20, 8);
  // Each position is one step outside the window. The cursor must stay put, not be clamped:
  // clamping (12, 1) would give screen position (20, 5).
  for (auto [column, row] : std::vector<std::pair<int, int>>{{12, 1}, {1, 5}, {0, 1}, {1, 0}}) {
    moveCursor(column, row);
    expectScreenCursor(20, 8);
  }
}

TEST_F(ConsoleTest, ClearWindowBlanksOnlyTheWindowInTheCurrentAttribute) {
  // Fills rows 1 to 24 only; filling row 25 as well would scroll the screen.
  for (int i = 0; i < 80 * 24; ++i) putChar('x');
  setBackground(4);
  setWindow(10, 5, 20, 8);
  moveCursor(5, 3);
  clearWindow();
  expectScreenCursor(10, 5);
  // Background 4 goes in the high digit and the default foreground 7 in the low one, giving 0x47.
  EXPECT_EQ(cell(10, 5), (Cell{' ', 0x47}));
  EXPECT_EQ(cell(20, 8), (Cell{' ', 0x47}));
  EXPECT_EQ(cell(9, 5).ch, 'x');
  EXPECT_EQ(cell(21, 8).ch, 'x');
  EXPECT_EQ(cell(10, 4).ch, 'x');
  EXPECT_EQ(cell(10, 9).ch, 'x');

  moveCursor(4, 2);
  put("ab");
  clearToLineEnd();  // from the cursor to the window's right edge only
  // Window position (4, 2) is screen column 13, so "ab" takes 13 and 14 and the clear covers 15 to
  // 20. The x at 9 and 21 lies just outside the window.
  EXPECT_EQ(rowText(6, 9, 21), "x   ab      x");
  expectScreenCursor(15, 6);
}

TEST_F(ConsoleTest, OutputWrapsAndScrollsInsideTheWindow) {
  // This text shares row 4 with the window's bottom row but lies to its left, so it shows that a
  // scroll moves only the window's columns.
  moveCursor(1, 4);
  put("outside");
  setWindow(11, 2, 15, 4);
  put("abcdefghij");  // two full rows of the 5-wide window
  EXPECT_EQ(rowText(2, 11, 15), "abcde");
  EXPECT_EQ(rowText(3, 11, 15), "fghij");
  expectScreenCursor(11, 4);
  put("klmno");  // fills the bottom row, so the window scrolls at once
  EXPECT_EQ(rowText(2, 11, 15), "fghij");
  EXPECT_EQ(rowText(3, 11, 15), "klmno");
  EXPECT_EQ(rowText(4, 11, 15), "     ");
  EXPECT_EQ(rowText(4, 1, 7), "outside");
  expectScreenCursor(11, 4);
  // The first backspace returns to column 11 and the other two have nowhere to go, so q replaces
  // p.
  put("p\b\b\bq");  // backspace stops at the window's left edge
  EXPECT_EQ(rowText(4, 11, 12), "q ");
  put("zz\r");
  expectScreenCursor(11, 4);
}

TEST_F(ConsoleTest, LineFeedScrollsInTheCurrentAttribute) {
  put("top");
  moveCursor(7, 25);
  put("last");
  setForeground(14);
  setBackground(1);
  // On the bottom row a line feed scrolls and keeps the column: "last" moves to row 24, "top"
  // leaves the screen, and the new row is filled with 14 on 1, or 0x1E.
  put("\n");
  expectScreenCursor(11, 25);
  EXPECT_EQ(rowText(24, 7, 10), "last");
  EXPECT_EQ(rowText(1, 1, 3), "   ");
  for (int column = 1; column <= 80; ++column) ASSERT_EQ(cell(column, 25), (Cell{' ', 0x1E}));

  // Writing in column 80 wraps at once, without waiting for the next character.
  moveCursor(80, 10);
  put("E");
  expectScreenCursor(1, 11);
  put("\r\n\n");
  expectScreenCursor(1, 13);
  put("\a");  // a beep writes nothing
  expectScreenCursor(1, 13);
  EXPECT_EQ(cell(1, 13).ch, ' ');
}

TEST_F(ConsoleTest, ColourBits) {
  struct Case {
    int foreground, background, attribute;
  };
  // The low four foreground bits are kept, foreground bit 16 becomes blink (0x80), and the
  // background is cut to three bits. For 25 on 9: 25 is 16+9, giving 0x89, and 9 mod 8 = 1 adds
  // 0x10, so 0x99.
  const std::vector<Case> cases = {{7, 0, 0x07},  {15, 0, 0x0F}, {16, 0, 0x80},    {20, 3, 0xB4},
                                   {31, 7, 0xFF}, {25, 9, 0x99}, {255, 255, 0xFF}, {0, 4, 0x40}};
  for (const Case& c : cases) {
    setForeground(c.foreground);
    setBackground(c.background);
    EXPECT_EQ(consoleScreen().attribute, c.attribute) << c.foreground << " on " << c.background;
  }
  setForeground(20);
  setForeground(3);  // the blink bit goes again with a colour below 16
  EXPECT_EQ(consoleScreen().attribute & 0x80, 0);
}

TEST_F(ConsoleTest, PrepareKeepsTheScreenAndTakesTheAttributeUnderTheCursor) {
  setForeground(20);
  setBackground(2);
  put("ab");
  moveCursor(1, 1);
  // Changes the current attribute so that the expected value can come only from the cell at (1,
  // 1).
  setForeground(7);
  setBackground(0);
  setWindow(2, 2, 10, 10);
  setWindow(1, 1, 80, 25);
  prepareConsole();
  // The cell was written as 20 on 2, which is 0xA4; the attribute is taken over without the blink
  // bit, leaving 0x24.
  EXPECT_EQ(consoleScreen().attribute, 0x24);
  EXPECT_EQ(cell(2, 1).ch, 'b');
}

TEST_F(ConsoleTest, KeysAndExtendedKeys) {
  EXPECT_FALSE(keyWaiting());
  pressKey('a');
  pressExtendedKey(72);
  pressKey(13);
  // An extended key arrives as two codes, 0 and then its number, and keyWaiting stays true between
  // them.
  const std::vector<int> expected = {'a', 0, 72, 13};
  for (int code : expected) {
    EXPECT_TRUE(keyWaiting());
    EXPECT_EQ(nextKey(), code);
  }
  EXPECT_FALSE(keyWaiting());
}

TEST_F(ConsoleTest, KeysComeFromTheHostAndWaitsPaint) {
  FakeConsoleHost host;
  // Each inner list answers one read of the host, so the keys come with the sixth. A negative
  // entry is an extended key: -59 is read as 0, then 59.
  host.typed = {{}, {}, {}, {}, {}, {'y', -59}};
  noteActivity();
  // Read, nothing, painted: a first round of polls answers at once.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(keyWaiting());
  EXPECT_EQ(host.readKeyCalls, 3);
  EXPECT_EQ(host.presents, 3);
  EXPECT_EQ(fakeOs.idleWaits, 0);
  EXPECT_FALSE(keyWaiting());  // after a round that found nothing: painted, waited, read again
  EXPECT_EQ(host.readKeyCalls, 5);
  EXPECT_EQ(fakeOs.idleWaits, 1);
  EXPECT_TRUE(keyWaiting());
  EXPECT_EQ(nextKey(), 'y');
  EXPECT_EQ(nextKey(), 0);
  EXPECT_EQ(nextKey(), 59);

  // nextKey waits for a key that comes later, and the wait ends when it comes.
  const std::uint64_t typedAt = fakeOs.now() + 50000;
  // Runs when the fake clock reaches typedAt, 50 ms ahead; the equality below shows that the wait
  // does not overshoot.
  fakeOs.at(typedAt, [] { pressKey('k'); });
  EXPECT_EQ(nextKey(), 'k');
  EXPECT_EQ(fakeOs.now(), typedAt);
}

TEST_F(ConsoleTest, BreakAtPutCharDropsKeysAndEndsTheRun) {
  pressKey('a');
  moveCursor(5, 3);
  requestBreak();
  // Polling does not act on a pending break, so the queued key is still reported.
  EXPECT_TRUE(keyWaiting());
  try {
    putChar('x');
    FAIL() << "the run did not end";
  } catch (const RunEnded& ended) {
    EXPECT_EQ(ended.code, ExitCode::Break);
  }
  EXPECT_EQ(rowText(3, 5, 7), "^C ");  // the x is never written
  expectScreenCursor(1, 4);
  EXPECT_FALSE(keyWaiting());
  putChar('y');  // acted on once
  EXPECT_EQ(cell(1, 4).ch, 'y');
}

TEST_F(ConsoleTest, BreakAtNextKey) {
  pressKey('a');
  pressExtendedKey(80);
  requestBreak();
  // The break wins over the queued keys, and both codes of the extended key are dropped with them.
  EXPECT_THROW(nextKey(), RunEnded);
  EXPECT_EQ(rowText(1, 1, 2), "^C");
  expectScreenCursor(1, 2);
  EXPECT_FALSE(keyWaiting());

  // A break that arrives while nextKey waits.
  fakeOs.at(fakeOs.now() + 10000, [] { requestBreak(); });
  EXPECT_THROW(nextKey(), RunEnded);
  expectScreenCursor(1, 3);
}

TEST_F(ConsoleTest, EndingLineIgnoresAPendingBreak) {
  FakeConsoleHost host;
  requestBreak();
  showEndingLine("NO CONFIG FOUND!");
  EXPECT_EQ(rowText(1, 1, 16), "NO CONFIG FOUND!");
  expectScreenCursor(1, 2);
  ASSERT_EQ(host.endingLines.size(), 1u);
  EXPECT_EQ(host.endingLines[0], "NO CONFIG FOUND!");
  EXPECT_EQ(host.lastPresented.at(1, 1).ch, 'N');
  // The ending line left the break pending, so the next ordinary character acts on it.
  EXPECT_THROW(putChar('z'), RunEnded);
}

TEST_F(ConsoleTest, WaitsAndTones) {
  waitMilliseconds(75);
  startTone(2000);  // headless: nothing to sound
  stopTone();
  ASSERT_EQ(fakeOs.sleeps, std::vector<std::uint64_t>{75000});

  FakeConsoleHost host;
  // Even a zero wait paints once.
  waitMilliseconds(0);
  EXPECT_EQ(host.presents, 1);
  startTone(2000);
  startTone(440);  // still the same tone
  stopTone();
  startTone(18);  // too low to sound
  stopTone();
  startTone(19);
  stopTone();
  // One beep for the 2000 and 440 pair, none for 18, one for 19, the lowest pitch that sounds.
  EXPECT_EQ(host.beeps, 2);
  putChar(7);
  EXPECT_EQ(host.beeps, 3);
}

TEST_F(ConsoleTest, LongOutputIsPaintedAtMostEveryThirtyMilliseconds) {
  FakeConsoleHost host;
  // Starts the paint interval. Later paints come from within putChar: one after 31 ms, none after
  // a further 10 ms.
  presentConsole();
  for (int i = 0; i < 5000; ++i) putChar('a');
  EXPECT_EQ(host.presents, 1);  // the clock has not moved
  fakeOs.advance(31000);
  for (int i = 0; i < 300; ++i) putChar('b');
  EXPECT_EQ(host.presents, 2);
  fakeOs.advance(10000);
  for (int i = 0; i < 1000; ++i) putChar('c');
  EXPECT_EQ(host.presents, 2);
}

TEST_F(ConsoleTest, ResetGivesABlankConsole) {
  setWindow(3, 3, 9, 9);
  setForeground(12);
  put("abc");
  pressKey('q');
  // Leaves a break and a key pending along with the changed window and colours, so the reset has
  // every kind of state to undo.
  requestBreak();
  resetConsole();
  const ConsoleScreen& s = consoleScreen();
  EXPECT_EQ(s.attribute, 7);
  expectScreenCursor(1, 1);
  EXPECT_EQ(s.windowRight - s.windowLeft + 1, 80);
  EXPECT_EQ(s.windowBottom - s.windowTop + 1, 25);
  for (const Cell& c : s.cells) ASSERT_EQ(c, (Cell{' ', 7}));
  EXPECT_FALSE(keyWaiting());
}

}  // namespace
