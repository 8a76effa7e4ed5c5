#include "display/console_writer.h"

#include "display/console.h"

namespace {

EmulatorState& state = theEmulatorState;

void backspace() {
  const std::uint8_t column = cursorColumn();
  const std::uint8_t row = cursorRow();
  if (column >= 2) {
    putChar(8);
    putChar(32);
    putChar(8);
  } else if (row >= 2) {
    // Blank the last cell of the row above: the blank's own wrap brings the cursor back down,
    // so it is put there again.
    moveCursor(kScreenColumns, row - 1);
    putChar(32);
    moveCursor(kScreenColumns, row - 1);
  }
}

void tab() {
  int column = cursorColumn();
  const std::uint8_t row = cursorRow();
  if (column < kScreenColumns) {
    do {
      ++column;
    } while (column % 8 != 0);
  }
  if (column == kScreenColumns) {
    // Past the last stop: a line end in the current colours, scrolling on the bottom row.
    moveCursor(1, row);
    putLine(ShortText());
  } else {
    moveCursor(static_cast<std::uint8_t>(column), row);
  }
}

}  // namespace

void resetEmulator() {
  state.pendingSequence.clear();
  state.savedRow = -1;
  state.savedColumn = -1;
  state.foreground = 7;
  state.background = 0;
  state.attributeChanged = false;
  state.bold = false;
  state.blink = false;
  state.reverse = false;
}

namespace {

// Bold and blink only ever add bits, but every fold with reverse on exchanges again.
[[gnu::noinline]] void foldFlags() {
  if (state.bold) state.foreground |= 8;
  if (state.blink) state.foreground |= 16;
  if (state.reverse) {
    const std::int16_t swapped = state.foreground;
    state.foreground = state.background;
    state.background = swapped;
  }
  state.attributeChanged = false;
}

// The console's model, read for its current attribute on every character.
const ConsoleScreen& console() {
  static const ConsoleScreen& screen = consoleScreen();
  return screen;
}

// The colours the console last got from here, and the attribute they made: while the record
// holds those colours and the console that attribute, the colours are on the console.
std::uint32_t coloursOf(const EmulatorState& s) {
  return static_cast<std::uint16_t>(s.foreground) | std::uint32_t{static_cast<std::uint16_t>(s.background)} << 16;
}
std::uint32_t lastColours = coloursOf(EmulatorState{});
std::uint8_t lastAttribute = 0x07;

// The two calls leave an attribute that depends on the colours alone, so they are skipped when
// the console already has it.
[[gnu::noinline]] void applyColours() {
  const int applied =
      (state.foreground & 0x0F) | (state.foreground >= 16 ? 0x80 : 0) | ((state.background & 0x07) << 4);
  if (console().attribute != applied) {
    setForeground(static_cast<std::uint8_t>(state.foreground));
    setBackground(static_cast<std::uint8_t>(state.background));
  }
  lastColours = coloursOf(state);
  lastAttribute = static_cast<std::uint8_t>(applied);
}

// BEL, BS, HT, LF, VT, FF and CR.
[[gnu::noinline]] void controlCharacter(std::uint8_t ch) {
  switch (ch) {
    case 7:
      startTone(2000);
      waitMilliseconds(75);
      stopTone();
      break;
    case 8:
      backspace();
      break;
    case 9:
      tab();
      break;
    // LF, FF and CR work on black at the console only; the next character restores the colours.
    case 10:
      setBackground(0);
      putChar(10);
      break;
    case 11:
      moveCursor(1, 1);
      break;
    case 12:
      setBackground(0);
      clearWindow();
      break;
    default:  // 13
      setBackground(0);
      putChar(13);
  }
}

}  // namespace

// Runs for every byte shown: the common case (no fold, the colours already on the console, a
// glyph) is a few tests and a call.
void writeConsoleChar(std::uint8_t ch) {
  if (state.attributeChanged) [[unlikely]] foldFlags();
  if (coloursOf(state) != lastColours || console().attribute != lastAttribute) [[unlikely]] applyColours();
  if (ch >= 7 && ch <= 13) [[unlikely]] {
    controlCharacter(ch);
  } else {
    putChar(ch);
  }
}
