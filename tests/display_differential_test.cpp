// The door's interpreter and console model against the same interpreter written out plainly
// (support/plain_interpreter.h), byte for byte, on generated hostile streams: runs of glyphs into
// column 80 and row 25, every accepted sequence with odd, empty and 3-digit parameters, sequences
// past their 50-byte limit, ESC and "[" inside sequences, every control character, random bytes,
// windows, and direct cursor moves between the pieces a stream is fed in, as the door places the
// cursor between files. After every byte the whole state must agree.
#include <random>
#include <string>

#include "support/emulator_fixture.h"
#include "support/plain_difference.h"

namespace {

class StreamMaker {
 public:
  explicit StreamMaker(unsigned seed) : random_(seed) {}

  int below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  // One piece of a stream: a few tokens.
  std::string piece() {
    std::string bytes;
    for (int tokens = 1 + below(12); tokens > 0; --tokens) bytes += token();
    return bytes;
  }

 private:
  std::string parameter() {
    switch (below(6)) {
      case 0:
        return "";
      case 1:
        return std::to_string(below(10));
      case 2:
        return std::to_string(below(100));
      case 3:
        return std::to_string(100 + below(900));  // three digits
      case 4:
        return std::to_string(30 + below(18));  // a colour
      default:
        return std::to_string(below(2) ? 25 : 80);  // an edge
    }
  }

  std::string sequence() {
    std::string bytes = "\x1b[";
    for (int n = below(5); n > 0; --n) bytes += parameter() + (below(4) ? ";" : "");
    if (below(5) == 0 && !bytes.empty()) bytes.pop_back();
    static const std::string kFinals = "ABCDHJKfmsu";
    if (below(8) == 0) {
      bytes += static_cast<char>(below(256));  // rejected, or a final by chance
    } else {
      bytes += kFinals[static_cast<std::size_t>(below(static_cast<int>(kFinals.size())))];
    }
    return bytes;
  }

  std::string token() {
    switch (below(14)) {
      case 0:
      case 1:
      case 2:
        return sequence();
      case 3: {
        std::string run(static_cast<std::size_t>(1 + below(120)), '\xdb');
        for (char& c : run) c = static_cast<char>(below(5) ? 32 + below(96) : 128 + below(128));
        return run;
      }
      case 4:
        return std::string(1, static_cast<char>(7 + below(7)));  // BEL to CR
      case 5:
        return "\r\n";
      case 6:
        return std::string(1, static_cast<char>(below(256)));
      case 7: {
        std::string longOne = "\x1b[";  // near and past the 50-byte limit
        for (int n = 44 + below(10); n > 0; --n) longOne += below(3) ? static_cast<char>('0' + below(10)) : ';';
        return longOne;
      }
      case 8:
        return below(2) ? "\x1b" : "\x1b[";  // left open for the next piece
      case 9:
        return "\x1b[" + std::to_string(1 + below(25)) + ";" + std::to_string(78 + below(4)) + "H" +
               std::string(static_cast<std::size_t>(below(4)), 'w');
      case 10:
        return "\x1b[25;" + std::to_string(70 + below(11)) + "H\t";
      case 11:
        return below(2) ? "\x1b\x1b" : "\x1b[1;\x1b[";
      case 12:
        return "\x1b[" + std::to_string(below(3)) + "J";
      default:
        return "\x1b[1;5;7m";
    }
  }

  std::mt19937 random_;
};

class DifferentialTest : public EmulatorTest {
 protected:
  // Feeds `bytes` to both and stops at the first byte after which they differ.
  ::testing::AssertionResult feedBoth(PlainInterpreter& plain, const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto ch = static_cast<std::uint8_t>(bytes[i]);
      emulateChar(ch);
      plain.emulateChar(ch);
      const std::string difference = plainDifference(plain);
      if (!difference.empty()) {
        std::string fed;
        for (std::size_t k = i >= 40 ? i - 40 : 0; k <= i; ++k) fed += std::to_string(std::uint8_t(bytes[k])) + " ";
        return ::testing::AssertionFailure() << difference << " after byte " << i << " of the piece; last bytes: " << fed;
      }
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(DifferentialTest, HostileStreamsDrawAsThePlainInterpreterDraws) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    resetConsole();
    resetEmulator();
    PlainInterpreter plain;
    // The working values are left alone by the reset; they carry nothing, so start them alike.
    plain.state.parameter = emulatorState().parameter;
    plain.state.workColumn = emulatorState().workColumn;
    plain.state.workRow = emulatorState().workRow;
    StreamMaker make(seed);
    if (seed % 4 == 0) {  // a window, as the fuzzer sets one: mostly kept, sometimes refused
      const int left = make.below(81), top = make.below(26);
      const int right = left + make.below(81 - left + 2), bottom = top + make.below(26 - top + 2);
      setWindow(static_cast<std::uint8_t>(left), static_cast<std::uint8_t>(top), static_cast<std::uint8_t>(right),
                static_cast<std::uint8_t>(bottom));
      plain.setWindow(left, top, right, bottom);
    }
    for (int piece = 0; piece < 150; ++piece) {
      ASSERT_TRUE(feedBoth(plain, make.piece())) << "piece " << piece;
      if (make.below(4) == 0) {  // the cursor placed between files
        const int column = make.below(82), row = make.below(27);
        moveCursor(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
        plain.moveCursor(column, row);
      }
    }
  }
}

// The oracle itself, on the cases whose screens the interpreter's own tests spell out: were it
// to drift from the state table, agreement with it would prove nothing.
TEST_F(DifferentialTest, ThePlainInterpreterKeepsTheQuirks) {
  struct Case {
    const char* input;
    int column, row;
    const char* row1;  // the first columns of row 1
  };
  const Case cases[] = {
      {"`[5;100Hx", 2, 5, "`[100H"},           // a third digit: the text, then H with the row read
      {"`[10;10H`[100A", 10, 9, ""},           // ... and A moves by 1 from where it stood
      {"`[;5Hx", 6, 1, "    x"},               // an empty first parameter reads as 0
      {"`[5;Hx", 2, 5, ""},                    // an empty last one as missing
      {"`x`[1;`[", 9, 1, "`x`[1;`["},          // ESC x, and ESC or "[" inside a sequence
      {"`[1;80Hab", 2, 2, ""},                 // column 80 wraps at once
      {"`[3;5H`[12s`[1;1H`[u`[ux", 6, 3, ""},  // a restore works once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    PlainInterpreter plain;
    for (char ch : withEsc(c.input)) plain.emulateChar(static_cast<std::uint8_t>(ch));
    EXPECT_EQ(plain.cursorColumn(), c.column);
    EXPECT_EQ(plain.cursorRow(), c.row);
    const std::string row1 = withEsc(c.row1);
    for (std::size_t i = 0; i < row1.size(); ++i) EXPECT_EQ(plain.screen.at(1 + int(i), 1).ch, std::uint8_t(row1[i]));
  }
}

}  // namespace
