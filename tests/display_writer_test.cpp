// The console writer: the fold of bold, blink and reverse, the apply step, and the control
// characters. Cases are fed through the interpreter, which hands text to the writer.
#include <string>
#include <vector>

#include "support/emulator_fixture.h"

namespace {

// Checks how interpreted text and control characters become console cells, and what the emulator
// keeps in its own state. Each table row gives a name, the input, the expected cursor column and
// row, and runs of expected text with their position and, where given, attribute; a backtick in
// the input stands for the escape character. Colours are folded into the emulator's state first
// and reach the console when a character is drawn. Tests that call writeConsoleChar directly
// bypass the interpreter, so no byte is taken as the start of a sequence.
const std::vector<ScreenCase> kWriterCases = {
    {"reset state draws 7 on 0", "A", 2, 1, {{1, 1, "A", 0x07}}},
    {"bold stays on through a colour change", "`[1mA`[34mB", 3, 1, {{1, 1, "A", 0x0F}, {2, 1, "B", 0x09}}},
    {"blink sets the console's blink bit", "`[5;31mA", 2, 1, {{1, 1, "A", 0x84}}},
    {"bold then reverse", "`[1;7mA", 2, 1, {{1, 1, "A", 0x70}}},
    {"a second reverse exchanges back", "`[7mA`[7mB", 3, 1, {{1, 1, "A", 0x70}, {2, 1, "B", 0x07}}},
    {"a colour under reverse exchanges again", "`[7mA`[31mB", 3, 1, {{2, 1, "B", 0x47}}},
    {"bold then reset", "`[1m`[0mA", 2, 1, {{1, 1, "A", 0x07}}},
    {"wrap at column 80", "`[1;80Hab", 2, 2, {{80, 1, "a"}, {1, 2, "b"}}},
    {"BEL changes nothing", "ab\a", 3, 1, {{1, 1, "ab "}}},
    {"BS in column 5", "abcd\b", 4, 1, {{1, 1, "abc "}}},
    {"BS in column 1 of row 5", "`[4;79Hxy\b", 80, 4, {{79, 4, "x "}}},
    {"BS at column 1, row 1", "\b", 1, 1, {}},
    {"BS blanks in the current colours", "`[41mab\b", 2, 1, {{2, 1, " ", 0x47}}},
    {"LF keeps the column", "abc\n", 4, 2, {}},
    {"CR goes to column 1", "`[3;10Habc\r", 1, 3, {}},
    {"LF on row 25 scrolls in a black row",
     "`[41m`[25;5Ha\n",
     6,
     25,
     {{5, 24, "a", 0x47}, {1, 25, "      ", 0x07}, {80, 25, " ", 0x07}}},
    {"HT at 72 on row 25 scrolls in the current background",
     "`[41m`[25;72H\t",
     1,
     25,
     {{1, 25, " ", 0x47}, {80, 25, " ", 0x47}}},
    {"HT passes cells over untouched", "ab`[1;1H\t", 8, 1, {{1, 1, "ab"}}},
    {"FF clears to black; the next character has its colours",
     "`[31;44mq\fb",
     2,
     1,
     {{1, 1, "b", 0x14}, {2, 1, " ", 0x04}, {80, 25, " ", 0x04}}},
    {"VT goes home without clearing", "`[10;10Hab\vc", 2, 1, {{10, 10, "ab"}, {1, 1, "c"}}},
    {"NUL is drawn", std::string("a\0b", 3), 4, 1, {{1, 1, std::string("a\0b", 3)}}},
    {"byte 255 is drawn", "\xff", 2, 1, {{1, 1, "\xff"}}},
};

TEST_F(EmulatorTest, WriterCases) { runCases(kWriterCases); }

TEST_F(EmulatorTest, FoldResultsStayInTheState) {
  feed("`[5;31mA");
  // Red is console colour 4 and blink adds 16, so the folded value 20 is stored, not just the
  // plain colour.
  EXPECT_EQ(emulatorState().foreground, 20);
  EXPECT_TRUE(emulatorState().blink);
  // Drawing the A applied the colours and cleared the flag.
  EXPECT_FALSE(emulatorState().attributeChanged);
  feed("`[1;7mB");  // 20|8 = 28, then exchanged with 0
  EXPECT_EQ(emulatorState().foreground, 0);
  // The state keeps the full 28; it is reduced only on its way into the console's attribute.
  EXPECT_EQ(emulatorState().background, 28);
  EXPECT_EQ(cell(2, 1).attribute, 0x40);  // black on red (28 mod 8 = 4), no blink bit
}

TEST_F(EmulatorTest, EveryCharacterAppliesTheStoredColours) {
  feed("`[31;42mA");
  setForeground(14);  // the console's attribute changed behind the interpreter's back
  setBackground(5);
  feed("B");
  setForeground(20);
  feed("C");
  // Red on green is 0x24 for all three cells: neither 14 on 5 nor the blink bit of 20 gets
  // through.
  expectScreen(4, 1, {{1, 1, "ABC", 0x24}});
}

TEST_F(EmulatorTest, TabStops) {
  struct Case {
    int from, to;
  };
  // A tab goes to the next multiple of 8, and from a stop to the one after it: 7 gives 8, but 8
  // gives 16.
  const std::vector<Case> cases = {{1, 8}, {7, 8}, {8, 16}, {15, 16}, {16, 24}, {63, 64}, {64, 72}, {71, 72}};
  for (const Case& c : cases) {
    moveCursor(c.from, 3);
    writeConsoleChar(9);
    EXPECT_EQ(cursorColumn(), c.to) << "from " << c.from;
    EXPECT_EQ(cursorRow(), 3) << "from " << c.from;
  }
  // From 72 on the next stop would be column 80; the tab goes to column 1 of the next row instead.
  for (int from : {72, 75, 79, 80}) {
    moveCursor(from, 3);
    writeConsoleChar(9);
    EXPECT_EQ(cursorColumn(), 1) << "from " << from;
    EXPECT_EQ(cursorRow(), 4) << "from " << from;
  }
}

TEST_F(EmulatorTest, BelSoundsATwoThousandHertzToneForSeventyFiveMilliseconds) {
  writeConsoleChar(7);
  // The tone holds the caller for a single sleep, counted in microseconds: 75 * 1000.
  EXPECT_EQ(fakeOs.sleeps, std::vector<std::uint64_t>{75000});
}

TEST_F(EmulatorTest, ControlBytesOtherThanTheSevenAreGlyphs) {
  // The seven are the bytes 7 to 13, so 6 and 14 test both borders. Escape (27) is drawn too,
  // since the interpreter is not involved.
  for (int ch : {0, 1, 6, 14, 26, 27, 31, 127, 255}) writeConsoleChar(static_cast<std::uint8_t>(ch));
  // The explicit length is needed because the text begins with a NUL.
  expectScreen(10, 1, {{1, 1, std::string("\0\x01\x06\x0e\x1a\x1b\x1f\x7f\xff", 9), 0x07}});
}

TEST_F(EmulatorTest, ResetEmulatorLeavesTheConsoleAlone) {
  // Sets bold, colours and a saved position, and ends in an unfinished sequence, so each has
  // something to lose in the reset.
  feed("`[1;44;33m`[5;5Hab`[s`[1;3");
  // A copy, not a reference, so that it still holds the screen as it was before the reset.
  const ConsoleScreen before = consoleScreen();
  resetEmulator();
  const EmulatorState& s = emulatorState();
  EXPECT_TRUE(s.pendingSequence.empty());
  EXPECT_EQ(s.savedRow, -1);
  EXPECT_EQ(s.savedColumn, -1);
  EXPECT_EQ(s.foreground, 7);
  EXPECT_EQ(s.background, 0);
  EXPECT_FALSE(s.bold || s.blink || s.reverse || s.attributeChanged);
  EXPECT_EQ(consoleScreen().cells, before.cells);
  // The console keeps bold yellow on blue, 0x1E, although the emulator's own colours are back to 7
  // on 0.
  EXPECT_EQ(consoleScreen().attribute, before.attribute);
}

}  // namespace
