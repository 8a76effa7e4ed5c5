// The escape-sequence interpreter: the accepted sequences, the parameter rules, rejected
// sequences shown as text, and sequences continued across feeds.
#include <random>
#include <string>
#include <vector>

#include "support/emulator_fixture.h"

namespace {

// Rows 1-24 of "x" in red on blue; the cursor ends at column 1, row 25.
const std::string kFill = "`[31;44m" + std::string(80 * 24, 'x');

// A case is a name, the bytes fed (a backquote stands for ESC), the cursor's column and then row
// afterwards, and runs of cells given by column, row, text and, if stated, attribute. The sequence
// itself names the row first, so 10;20H ends at column 20, row 10. H to a place off the screen is
// ignored as a whole, while A, B, C and D stop at the edge. A three-digit parameter is drawn as
// text, and the command then acts without it: 100H shows its text on row 3 and moves to column 1,
// row 1.
const std::vector<ScreenCase> kCursorCases = {
    {"H with row and column", "`[10;20H", 20, 10, {}},
    {"H alone", "`[9;9H`[H", 1, 1, {}},
    {"H with two empty parameters", "`[9;9H`[;H", 1, 1, {}},
    {"H with zeros", "`[9;9H`[0;0H", 1, 1, {}},
    {"H with a row only", "`[5H", 1, 5, {}},
    {"H with an empty row", "`[;5H", 5, 1, {}},
    {"H with an empty column", "`[5;H", 1, 5, {}},
    {"H below the screen", "`[3;3H`[26;1H", 3, 3, {}},
    {"H right of the screen", "`[3;3H`[1;81H", 3, 3, {}},
    {"H drops a third parameter", "`[1;2;3H", 2, 1, {}},
    {"f as H", "`[7;9f", 9, 7, {}},
    {"A stops at row 1", "`[10;4H`[99A", 4, 1, {}},
    {"A by 0 moves nothing", "`[10;4H`[0A", 4, 10, {}},
    {"A without a count", "`[10;4H`[A", 4, 9, {}},
    {"B stops at row 25", "`[23;4H`[5B", 4, 25, {}},
    {"B by 2", "`[3;4H`[2B", 4, 5, {}},
    {"C stops at column 80", "`[3;80H`[C", 80, 3, {}},
    {"C by 12", "`[3;4H`[12C", 16, 3, {}},
    {"D stops at column 1", "`[3;5H`[9D", 1, 3, {}},
    {"D by 2", "`[3;5H`[2D", 3, 3, {}},
    {"save and restore", "`[5;10H`[s`[20;30H`[u", 10, 5, {}},
    {"a restore works once", "`[5;10H`[s`[20;30H`[u`[1;1H`[u", 1, 1, {}},
    {"restore with nothing saved", "`[7;7H`[u", 7, 7, {}},
    {"parameters before s are dropped", "`[5;10H`[12s`[1;1H`[u", 10, 5, {}},
    {"a 3-digit row", "`[3;1H`[100H", 1, 1, {{1, 3, "`[100H", 0x07}}},
    {"a 3-digit column", "`[3;1H`[5;100H", 1, 5, {{1, 3, "`[100H", 0x07}}},
    // The count goes missing, so it is 1, from where the command started.
    {"a 3-digit count", "`[10;10H`[100A", 10, 9, {{10, 10, "`[100A"}}},
};

// The fill has attribute 0x14, red on blue; erased cells become 0x04, since they keep the
// foreground but get a black background. Only 2J moves the cursor, to column 1, row 1. 0J and 1J
// work on whole rows: from column 30 of row 10 both clear all of row 10, and the rows below or
// above it. K clears from the cursor to the end of the row, 71 cells from column 10, whatever its
// value.
const std::vector<ScreenCase> kEraseCases = {
    {"2J", kFill + "`[2J", 1, 1, {{1, 1, std::string(80, ' '), 0x04}, {1, 25, std::string(80, ' '), 0x04}}},
    {"J without a value", kFill + "`[5;5H`[J", 5, 5, {{1, 1, "x", 0x14}, {1, 24, "x", 0x14}}},
    {"3J does nothing", kFill + "`[5;5H`[3J", 5, 5, {{1, 5, "xxxx", 0x14}}},
    {"0J",
     kFill + "`[10;30H`[0J",
     30,
     10,
     {{1, 9, std::string(80, 'x'), 0x14}, {1, 10, std::string(80, ' '), 0x04}, {1, 24, std::string(80, ' '), 0x04}}},
    {"1J",
     kFill + "`[10;30H`[1J",
     30,
     10,
     {{1, 1, std::string(80, ' '), 0x04}, {1, 10, std::string(80, ' '), 0x04}, {1, 11, std::string(80, 'x'), 0x14}}},
    {"K", kFill + "`[3;10H`[K", 10, 3, {{1, 3, "xxxxxxxxx", 0x14}, {10, 3, std::string(71, ' '), 0x04}}},
    {"1K acts as K", kFill + "`[3;10H`[1K", 10, 3, {{9, 3, "x "}, {80, 3, " "}}},
    {"2K acts as K", kFill + "`[3;10H`[2K", 10, 3, {{9, 3, "x "}, {80, 3, " "}}},
};

// The expected attribute is the background times 16 plus the foreground, in DOS numbers, and bold
// adds 8: 1;31 is red, 4, plus 8, so 0x0C. An empty parameter counts as 0 and resets when another
// one follows it, as in ;1m, but a single semicolon alone changes nothing. In 1;100m the bold is
// applied before the 100 is refused, so the refused text already shows in 0x0F.
const std::vector<ScreenCase> kColourCases = {
    {"bold red", "`[1;31mA", 2, 1, {{1, 1, "A", 0x0C}}},
    {"ESC[m resets", "`[1;31;44m`[mA", 2, 1, {{1, 1, "A", 0x07}}},
    {"ESC[0m resets", "`[1;31;44m`[0mA", 2, 1, {{1, 1, "A", 0x07}}},
    {"ESC[;m changes nothing", "`[31mA`[;mB", 3, 1, {{2, 1, "B", 0x04}}},
    {"ESC[;1m resets, then bold", "`[31m`[;1mA", 2, 1, {{1, 1, "A", 0x0F}}},
    {"every colour",
     "`[30;47ma`[31;46mb`[32;45mc`[33;44md`[34;43me`[35;42mf`[36;41mg`[37;40mh",
     9,
     1,
     {{1, 1, "a", 0x70},
      {2, 1, "b", 0x34},
      {3, 1, "c", 0x52},
      {4, 1, "d", 0x16},
      {5, 1, "e", 0x61},
      {6, 1, "f", 0x25},
      {7, 1, "g", 0x43},
      {8, 1, "h", 0x07}}},
    {"unknown values do nothing", "`[31m`[2;4;8;38;39;48;99mA", 2, 1, {{1, 1, "A", 0x04}}},
    {"a 3-digit value after bold", "`[1;100ma", 8, 1, {{1, 1, "`[100ma", 0x0F}}},
};

// A refused sequence is drawn byte for byte, ESC included, in the current colours. The limit is 50
// characters before the final letter: ESC, the bracket, 44 semicolons and 1;31 make exactly 50,
// and the m still sets the colour. With 45 semicolons the last digit is the 51st, so everything is
// drawn: 47 characters come before the 1, which puts it in column 48.
const std::vector<ScreenCase> kRejectedCases = {
    {"plain text with nothing pending", "[12m;5H", 8, 1, {{1, 1, "[12m;5H"}}},
    {"ESC x", "`x", 3, 1, {{1, 1, "`x"}}},
    {"ESC ESC leaves nothing pending", "``A", 4, 1, {{1, 1, "``A"}}},
    {"ESC [ [", "`[[", 4, 1, {{1, 1, "`[["}}},
    {"ESC[?7h", "`[?7h", 6, 1, {{1, 1, "`[?7h"}}},
    {"ESC[6n is never answered", "`[6n", 5, 1, {{1, 1, "`[6n"}}},
    {"an ESC inside a sequence", "`[1;31`[0mA", 12, 1, {{1, 1, "`[1;31`[0mA", 0x07}}},
    {"49 digits", "`[" + std::string(49, '1') + "22", 54, 1, {{1, 1, "`[" + std::string(49, '1') + "22"}}},
    {"50 characters are still a sequence", "`[" + std::string(44, ';') + "1;31mq", 2, 1, {{1, 1, "q", 0x0C}}},
    {"51 are not", "`[" + std::string(45, ';') + "1;31mq", 54, 1, {{1, 1, "`[;;;"}, {48, 1, "1;31mq", 0x07}}},
    {"CR ends a sequence and acts", "`[5;5H`[12;40\r", 1, 5, {{5, 5, "`[12;40"}}},
    {"shown in the current colours", "`[44m`[?", 4, 1, {{1, 1, "`[?", 0x17}}},
    {"a lone ESC at the end stays pending", "ab`", 3, 1, {{1, 1, "ab "}}},
};

using AnsiTest = EmulatorTest;

TEST_F(AnsiTest, CursorCommands) { runCases(kCursorCases); }
TEST_F(AnsiTest, EraseCommands) { runCases(kEraseCases); }
TEST_F(AnsiTest, ColourCommands) { runCases(kColourCases); }
TEST_F(AnsiTest, RejectedSequencesAreShownAsText) { runCases(kRejectedCases); }

// readParameter takes one parameter off the front of the pending sequence at each call, and -1
// means that none is left. An empty one with another semicolon or a digit after it reads as 0, so
// ;;7 gives 0, 0 and 7. A lone semicolon gives -1 at once and stays in the text, which matches the
// colour case where it changes nothing.
TEST_F(AnsiTest, ParameterRule) {
  struct Case {
    const char* pending;
    std::vector<int> reads;
    const char* left;
  };
  const std::vector<Case> cases = {
      {"`[;5", {0, 5, -1}, "`["}, {"`[5;", {5, -1}, "`["}, {"`[;", {-1, -1}, "`[;"}, {"`[12;34;", {12, 34, -1}, "`["},
      {"`[;;7", {0, 0, 7}, "`["}, {"`[", {-1}, "`["},      {"`[07", {7, -1}, "`["},
  };
  for (const Case& c : cases) {
    // The state is set directly, not fed, so that only readParameter is tested, without a command
    // letter.
    emulatorState().pendingSequence = withEsc(c.pending);
    for (int expected : c.reads) EXPECT_EQ(readParameter(), expected) << c.pending;
    EXPECT_EQ(emulatorState().pendingSequence.str(), withEsc(c.left)) << c.pending;
  }
}

TEST_F(AnsiTest, SequencesContinueAcrossFeeds) {
  feed("`[1;3");
  // The unfinished sequence waits in the emulator's state, and none of it has been drawn yet.
  EXPECT_EQ(emulatorState().pendingSequence.str(), withEsc("`[1;3"));
  feed("1mA");
  expectScreen(2, 1, {{1, 1, "A", 0x0C}});
  // The same for cuts at every kind of place, after the ESC and inside both numbers: the pieces
  // join to 20;11H, row 20 and column 11.
  feed("`");
  feed("[2");
  feed("0;1");
  feed("1H");
  expectScreen(11, 20, {});
}

TEST_F(AnsiTest, HostileInputKeepsEveryBound) {
  // Mostly sequence characters, so that long and odd sequences come up often.
  const std::string alphabet = withEsc("`[;0123456789ABCDHJKfmsu?\r\n\t\b\f\v\a x");
  // A fixed seed, so that a failure can be run again with the same bytes.
  std::mt19937 random(1996);
  // The upper bound is included and lies one past the last index; that extra value stands for a
  // byte drawn from the whole range 0 to 255.
  std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()));
  for (int i = 0; i < 200000; ++i) {
    const int n = pick(random);
    const std::uint8_t ch = n == static_cast<int>(alphabet.size()) ? static_cast<std::uint8_t>(random() & 0xFF)
                                                                   : static_cast<std::uint8_t>(alphabet[n]);
    // The bounds are checked after every single byte, and a failed ASSERT ends the test, so the
    // first byte to break one is where it stops.
    emulateChar(ch);
    const ConsoleScreen& s = consoleScreen();
    const ShortText& pending = emulatorState().pendingSequence;
    // The same limit of 50 characters that the refused cases test from both sides.
    ASSERT_LE(pending.size(), 50u);
    if (!pending.empty()) {
      ASSERT_EQ(pending[0], 27);
    }
    // Starts after the ESC and the byte behind it: from there a pending sequence may hold only
    // digits and semicolons, as any other byte must end it or have it drawn as text.
    for (std::size_t k = 2; k < pending.size(); ++k)
      ASSERT_TRUE(pending[k] == ';' || (pending[k] >= '0' && pending[k] <= '9'));
    ASSERT_TRUE(s.cursorX >= 1 && s.cursorX <= 80 && s.cursorY >= 1 && s.cursorY <= 25);
    // No input may change the window; it has to stay the full 80 by 25 screen.
    ASSERT_TRUE(s.windowLeft == 1 && s.windowTop == 1 && s.windowRight == 80 && s.windowBottom == 25);
    const EmulatorState& e = emulatorState();
    ASSERT_TRUE(e.foreground >= 0 && e.foreground <= 31 && e.background >= 0 && e.background <= 31);
  }
  // Also shows that the random bytes did reach the BEL code, and without real waiting.
  EXPECT_GT(fakeOs.sleeps.size(), 0u);  // the BELs went through the test clock
}

}  // namespace
