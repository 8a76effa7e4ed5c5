// Supported sequences (all ESC "[" then parameters of digits and ";", then the final character):
//
//   ESC[nA ESC[nB ESC[nC ESC[nD  cursor up, down, right, left by n (missing: 1; 0 moves nothing),
//                                stopping at the screen's edge; never scrolls or wraps
//   ESC[row;colH  ESC[row;colf   cursor to (col, row); missing or 0 reads as 1; a position off the
//                                screen leaves the cursor where it is; further parameters dropped
//   ESC[2J                       whole screen blank on black, cursor at column 1, row 1
//   ESC[0J  ESC[1J               rows from the cursor's to 25, or from 1 to the cursor's, blanked
//                                completely (whole rows) on black; the cursor stays.
//                                ESC[J and any other value do nothing
//   ESC[K                        blank from the cursor to column 80 on black; parameters ignored
//   ESC[...m                     colours: 0 reset, 1 bold, 5 blink, 7 reverse, 30-37 and 40-47;
//                                ESC[m resets too, ESC[;m does nothing; reaches the screen with
//                                the next character (the fold in console_writer.cpp)
//   ESC[s  ESC[u                 save the cursor; restore it once (the saved place is forgotten)
//
// Quirks kept on purpose, since callers' art was drawn for them:
//   - parameters are 0-99: a third digit shows the sequence so far and its final character as
//     text, and the command goes on as if the parameter were missing (A to D then move by 1
//     from where the cursor stood before that text);
//   - an empty parameter reads as 0 when a digit follows somewhere after it, else as missing
//     (ESC[;5H is column 5, row 1; ESC[5;H is column 1, row 5);
//   - a sequence longer than 50 bytes is shown as text and dropped;
//   - anything else (ESC x, ESC ESC, ESC[?7h, ESC[6n, an ESC or "[" inside a sequence) is shown
//     exactly as received: ESC as its glyph, control characters acting as control characters;
//   - a second ESC never starts a new sequence while one is pending.
#include "display/ansi_interpreter.h"

#include <string_view>

#include "display/console.h"
#include "display/console_writer.h"

namespace {

constexpr std::uint8_t kEsc = 27;
constexpr std::size_t kSequenceLimit = 50;
constexpr std::size_t kFirstParameter = 2;  // zero-based index of the byte after ESC "["

// The final character of the command being run, shown with a rejected 3-digit parameter.
std::uint8_t finalCharacter = 0;

bool isDigit(std::uint8_t ch) { return ch >= '0' && ch <= '9'; }

void reject(EmulatorState& s, int ch);

// Reads the parameters of the pending sequence front to back the way readParameter does, but
// with a position in place of removing what it has read: a command reads them all, and the text
// is cut only where a 3-digit parameter shows it.
class ParameterReader {
 public:
  explicit ParameterReader(EmulatorState& s) : s_(s) {
    const ShortText& p = s.pendingSequence;
    for (std::size_t i = p.size(); i > kFirstParameter; --i) {
      if (isDigit(p[i - 1])) {
        digitsEnd_ = i;
        break;
      }
    }
  }

  std::int16_t next() {
    const ShortText& p = s_.pendingSequence;
    if (at_ >= digitsEnd_) return -1;  // no digit left
    if (p[at_] == ';') {
      ++at_;
      return 0;
    }
    int value = 0;
    std::size_t end = at_;
    while (end < p.size() && isDigit(p[end]) && end - at_ < 3) value = value * 10 + (p[end++] - '0');
    if (end - at_ == 3) {
      s_.pendingSequence.erase(kFirstParameter, at_ - kFirstParameter);
      reject(s_, finalCharacter);
      at_ = digitsEnd_ = kFirstParameter;
      return -1;
    }
    at_ = end;
    if (at_ < p.size() && p[at_] == ';') ++at_;
    return static_cast<std::int16_t>(value);
  }

  // Ends the reading: what has been read is removed from the pending sequence.
  void removeRead() { s_.pendingSequence.erase(kFirstParameter, at_ - kFirstParameter); }

 private:
  EmulatorState& s_;
  std::size_t at_ = kFirstParameter;
  std::size_t digitsEnd_ = kFirstParameter;  // one past the last digit; kFirstParameter: none
};

// Shows the pending sequence followed by `ch` (if any) as text and goes back to idle.
[[gnu::noinline]] void reject(EmulatorState& s, int ch) {
  ShortText text = s.pendingSequence;
  if (ch >= 0) text.push_back(static_cast<std::uint8_t>(ch));
  s.pendingSequence.clear();
  writeConsoleText(text);
}

void resetColours(EmulatorState& s) {
  s.foreground = 7;
  s.background = 0;
  s.bold = false;
  s.blink = false;
  s.reverse = false;
}

// Console colour numbers of the ANSI colours 0-7 (black, red, green, yellow, blue, magenta,
// cyan, white).
constexpr std::int16_t kConsoleColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void selectGraphicRendition(EmulatorState& s) {
  if (s.pendingSequence.size() == kFirstParameter) {
    resetColours(s);
  }
  ParameterReader parameters(s);
  for (;;) {
    const std::int16_t p = parameters.next();
    s.parameter = p;
    if (p < 0) break;
    if (p == 0) {
      resetColours(s);
    } else if (p == 1) {
      s.bold = true;
    } else if (p == 5) {
      s.blink = true;
    } else if (p == 7) {
      s.reverse = true;
    } else if (p >= 30 && p <= 37) {
      s.foreground = kConsoleColour[p - 30];
    } else if (p >= 40 && p <= 47) {
      s.background = kConsoleColour[p - 40];
    }
    if (p == 1 || p == 5 || p == 7 || (p >= 30 && p <= 47)) s.attributeChanged = true;
  }
}

// Blanks whole rows top..bottom on black and puts the cursor back where it was.
void eraseRows(EmulatorState& s, std::uint8_t top, std::uint8_t bottom) {
  setWindow(1, top, kScreenColumns, bottom);
  setBackground(0);
  clearWindow();
  setWindow(1, 1, kScreenColumns, kScreenRows);
  moveCursor(static_cast<std::uint8_t>(s.workColumn), static_cast<std::uint8_t>(s.workRow));
}

std::int16_t countOrOne(EmulatorState& s) {
  const std::int16_t n = ParameterReader(s).next();
  return n < 0 ? 1 : n;
}

// The commands but m. x and y are where the cursor stood when the final character came: A to D
// move from there even when a 3-digit parameter has been shown as text in between.
void runCursorCommand(EmulatorState& s, std::uint8_t final, int x, int y) {
  switch (final) {
    case 'A': {
      const int n = s.parameter = countOrOne(s);
      moveCursor(x, y - n >= 1 ? y - n : 1);
      break;
    }
    case 'B': {
      const int n = s.parameter = countOrOne(s);
      moveCursor(x, y + n <= kScreenRows ? y + n : kScreenRows);
      break;
    }
    case 'C': {
      const int n = s.parameter = countOrOne(s);
      moveCursor(x + n <= kScreenColumns ? x + n : kScreenColumns, y);
      break;
    }
    case 'D': {
      const int n = s.parameter = countOrOne(s);
      moveCursor(x - n >= 1 ? x - n : 1, y);
      break;
    }
    case 'H':
    case 'f': {
      ParameterReader parameters(s);
      s.workRow = parameters.next();
      s.workColumn = parameters.next();
      if (s.workRow < 1) s.workRow = 1;
      if (s.workColumn < 1) s.workColumn = 1;
      if (s.workColumn <= kScreenColumns && s.workRow <= kScreenRows) {
        moveCursor(static_cast<std::uint8_t>(s.workColumn), static_cast<std::uint8_t>(s.workRow));
      }
      break;
    }
    case 'J':
      s.parameter = ParameterReader(s).next();
      if (s.parameter == 2) {
        setBackground(0);
        clearWindow();
      } else if (s.parameter == 0 || s.parameter == 1) {
        s.workColumn = static_cast<std::int16_t>(x);
        s.workRow = static_cast<std::int16_t>(y);
        if (s.parameter == 0) {
          eraseRows(s, static_cast<std::uint8_t>(y), kScreenRows);
        } else {
          eraseRows(s, 1, static_cast<std::uint8_t>(y));
        }
      }
      break;
    case 'K':
      setBackground(0);
      clearToLineEnd();
      break;
    case 's':
      s.savedRow = static_cast<std::int16_t>(y);
      s.savedColumn = static_cast<std::int16_t>(x);
      break;
    case 'u':
      if (s.savedRow >= 0) {
        moveCursor(static_cast<std::uint8_t>(s.savedColumn), static_cast<std::uint8_t>(s.savedRow));
      }
      s.savedRow = -1;
      s.savedColumn = -1;
      break;
  }
}

void runCommand(EmulatorState& s, std::uint8_t final) {
  finalCharacter = final;
  if (final == 'm') {
    selectGraphicRendition(s);  // the most frequent by far, and it needs no position
  } else {
    runCursorCommand(s, final, cursorColumn(), cursorRow());
  }
  s.pendingSequence.clear();
}

}  // namespace

void writeConsoleText(const ShortText& text) {
  for (std::size_t i = 0; i < text.size(); ++i) writeConsoleChar(text[i]);
}

std::int16_t readParameter() {
  ParameterReader parameters(emulatorState());
  const std::int16_t value = parameters.next();
  parameters.removeRead();
  return value;
}

// Everything but a plain byte with nothing pending; kept out of line so that the per-byte path
// stays a test and a jump.
[[gnu::noinline]] static void continueSequence(std::uint8_t ch) {
  EmulatorState& s = emulatorState();
  ShortText& pending = s.pendingSequence;
  if (pending.size() >= 2) [[likely]] {  // collecting
    switch (ch) {
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': case ';':
        pending.push_back(ch);
        if (pending.size() > kSequenceLimit) [[unlikely]] reject(s, -1);
        return;
      case 'A': case 'B': case 'C': case 'D': case 'H': case 'J':
      case 'K': case 'f': case 'm': case 's': case 'u':
        runCommand(s, ch);
        return;
      default:
        reject(s, ch);  // ESC and "[" included: they never start a new sequence here
        return;
    }
  }
  if (pending.empty()) {  // the byte is ESC
    pending.push_back(kEsc);
  } else if (ch == '[') {  // after ESC alone
    pending.push_back('[');
  } else {
    reject(s, ch);
  }
}

void emulateChar(std::uint8_t ch) {
  if (emulatorState().pendingSequence.empty() && ch != kEsc) [[likely]] {
    writeConsoleChar(ch);
  } else {
    continueSequence(ch);
  }
}
