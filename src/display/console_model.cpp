// The console services on an in-memory 80x25 text screen. The model is the truth; a ConsoleHost
// (when there is one) paints it on the operator's terminal at the moments the door waits, and
// at most every ~30 ms while long output runs, so painting never slows output down.
#include <algorithm>

#include "common/exit_code.h"
#include "display/console.h"
#include "platform/idle_rule.h"
#include "platform/os_services.h"
#include "platform/signals.h"

namespace {

ConsoleScreen screen;
ConsoleHost* host = nullptr;

// The BIOS keyboard buffer, larger: keys typed while it is full are dropped, as the BIOS did.
constexpr int kKeyCapacity = 128;
std::uint8_t keys[kKeyCapacity];
int keyHead = 0;   // index of the oldest waiting code
int keyCount = 0;  // codes waiting

bool toneSounding = false;

// Painting cadence during long output: the clock is read once every kCheckEvery characters.
constexpr int kCheckEvery = 256;
constexpr std::uint64_t kPaintIntervalMicros = 30000;
int charsSinceCheck = 0;
std::uint64_t lastPresentMicros = 0;

int windowWidth() { return screen.windowRight - screen.windowLeft + 1; }
int windowHeight() { return screen.windowBottom - screen.windowTop + 1; }

void blankRow(int row, int left, int right) {
  Cell* const first = &screen.at(left, row);
  std::fill(first, first + (right - left + 1), Cell{' ', screen.attribute});
}

// The window up one row, the new bottom row blank: out of line, as it is the rare case.
[[gnu::noinline]] void scrollUp() {
  const int width = windowWidth();
  for (int row = screen.windowTop; row < screen.windowBottom; ++row) {
    const Cell* const below = &screen.at(screen.windowLeft, row + 1);
    std::copy(below, below + width, &screen.at(screen.windowLeft, row));
  }
  blankRow(screen.windowBottom, screen.windowLeft, screen.windowRight);
}

// One row down; on the window's bottom row the window scrolls up and the new row is blank.
void lineFeed() {
  if (screen.cursorY < screen.windowBottom) {
    ++screen.cursorY;
  } else {
    scrollUp();
  }
}

// BEL, BS, LF and CR: the bytes putChar acts on instead of drawing.
constexpr bool isConsoleControl(std::uint8_t ch) {
  return ch <= 13 && ((1u << ch) & ((1u << 7) | (1u << 8) | (1u << 10) | (1u << 13))) != 0;
}

[[gnu::noinline]] void rawControl(std::uint8_t ch) {
  switch (ch) {
    case 7:
      if (host) host->beep();
      return;
    case 8:
      if (screen.cursorX > screen.windowLeft) --screen.cursorX;
      return;
    case 10:
      lineFeed();
      return;
    default:  // 13
      screen.cursorX = screen.windowLeft;
  }
}

[[gnu::noinline]] void wrapToNextRow() {
  screen.cursorX = screen.windowLeft;
  lineFeed();
}

// Every byte shown on the local screen comes through here, so the glyph's path is kept to a
// store and a compare, the rest out of line.
inline void rawPutChar(std::uint8_t ch) {
  if (isConsoleControl(ch)) [[unlikely]] {
    rawControl(ch);
    return;
  }
  screen.at(screen.cursorX, screen.cursorY) = Cell{ch, screen.attribute};
  if (++screen.cursorX > screen.windowRight) [[unlikely]] wrapToNextRow();
}

void rawPutLine(const ShortText& text) {
  for (std::size_t i = 0; i < text.size(); ++i) rawPutChar(text[i]);
  rawPutChar(13);
  rawPutChar(10);
}

void dropKeys() {
  keyHead = 0;
  keyCount = 0;
}

void queueKey(std::uint8_t code) {
  keys[(keyHead + keyCount) % kKeyCapacity] = code;
  ++keyCount;
}

// Ctrl-Break, when one is pending: the keys are dropped, "^C" and a line end shown, the run ends.
[[gnu::noinline]] void breakNow() {
  if (!takeBreakRequest()) return;
  dropKeys();
  rawPutChar('^');
  rawPutChar('C');
  rawPutChar(13);
  rawPutChar(10);
  presentConsole();
  endRun(ExitCode::Break);
}

void actOnBreak() {
  if (breakRequested()) [[unlikely]] breakNow();
}

// While long output runs with a host: the clock is read once every kCheckEvery characters.
[[gnu::noinline]] void paintIfDue() {
  charsSinceCheck = 0;
  if (os().monotonicMicros() - lastPresentMicros >= kPaintIntervalMicros) presentConsole();
}

bool somethingWaiting() { return keyCount > 0 || breakRequested(); }

void readHostKeys() {
  if (host) host->readKeys();
}

// Nothing typed: show what is drawn, and when the door is only polling (platform/idle_rule.h),
// wait for a key, a link or a signal.
void idle() {
  presentConsole();
  if (!pollFoundNothing()) return;
  waitForNews(kNoDeadline);
  readHostKeys();
}

}  // namespace

void moveCursor(std::uint8_t column, std::uint8_t row) {
  if (column < 1 || row < 1 || column > windowWidth() || row > windowHeight()) return;
  screen.cursorX = screen.windowLeft + column - 1;
  screen.cursorY = screen.windowTop + row - 1;
}

std::uint8_t cursorColumn() { return static_cast<std::uint8_t>(screen.cursorX - screen.windowLeft + 1); }
std::uint8_t cursorRow() { return static_cast<std::uint8_t>(screen.cursorY - screen.windowTop + 1); }

void setWindow(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom) {
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows) return;
  if (left > right || top > bottom) return;
  screen.windowLeft = left;
  screen.windowTop = top;
  screen.windowRight = right;
  screen.windowBottom = bottom;
  screen.cursorX = left;
  screen.cursorY = top;
}

void clearWindow() {
  for (int row = screen.windowTop; row <= screen.windowBottom; ++row) {
    blankRow(row, screen.windowLeft, screen.windowRight);
  }
  screen.cursorX = screen.windowLeft;
  screen.cursorY = screen.windowTop;
}

void clearToLineEnd() { blankRow(screen.cursorY, screen.cursorX, screen.windowRight); }

void setForeground(std::uint8_t colour) {
  screen.attribute = static_cast<std::uint8_t>((screen.attribute & 0x70) | (colour & 0x0F) | (colour >= 16 ? 0x80 : 0));
}

void setBackground(std::uint8_t colour) {
  screen.attribute = static_cast<std::uint8_t>((screen.attribute & 0x8F) | ((colour & 0x07) << 4));
}

namespace {

void putCharAfterBreakTest(std::uint8_t ch) {
  rawPutChar(ch);
  if (host && ++charsSinceCheck >= kCheckEvery) [[unlikely]] paintIfDue();
}

[[gnu::noinline]] void putCharOnBreak(std::uint8_t ch) {
  breakNow();
  putCharAfterBreakTest(ch);
}

}  // namespace

// The break test is a plain load on every character; the rare break is out of line, so that
// nothing is kept across a call on the glyph's path.
void putChar(std::uint8_t ch) {
  if (breakRequested()) [[unlikely]] {
    putCharOnBreak(ch);
    return;
  }
  putCharAfterBreakTest(ch);
}

void putLine(const ShortText& text) {
  for (std::size_t i = 0; i < text.size(); ++i) putChar(text[i]);
  putChar(13);
  putChar(10);
}

bool keyWaiting() {
  readHostKeys();
  if (!somethingWaiting()) idle();
  if (!somethingWaiting()) return false;
  noteActivity();
  return true;
}

std::uint8_t nextKey() {
  for (;;) {
    actOnBreak();
    if (keyCount > 0) {
      const std::uint8_t code = keys[keyHead];
      keyHead = (keyHead + 1) % kKeyCapacity;
      --keyCount;
      noteActivity();
      return code;
    }
    readHostKeys();
    if (!somethingWaiting()) idle();
  }
}

void waitMilliseconds(std::uint16_t milliseconds) {
  presentConsole();
  os().sleepMicros(std::uint64_t{milliseconds} * 1000);
  noteActivity();
}

void actOnPendingBreak() { actOnBreak(); }

void startTone(std::uint16_t hertz) {
  if (hertz <= 18 || toneSounding) return;
  toneSounding = true;
  if (host) host->beep();
}

void stopTone() { toneSounding = false; }

void installConsoleHost(ConsoleHost* newHost) {
  host = newHost;
  charsSinceCheck = 0;
}

void prepareConsole() {
  screen.windowLeft = 1;
  screen.windowTop = 1;
  screen.windowRight = kScreenColumns;
  screen.windowBottom = kScreenRows;
  screen.attribute = static_cast<std::uint8_t>(screen.at(screen.cursorX, screen.cursorY).attribute & 0x7F);
}

void resetConsole() {
  screen = ConsoleScreen{};
  dropKeys();
  takeBreakRequest();
  toneSounding = false;
  charsSinceCheck = 0;
}

const ConsoleScreen& consoleScreen() { return screen; }

void presentConsole() {
  if (!host) return;
  host->present(screen);
  lastPresentMicros = os().monotonicMicros();
  charsSinceCheck = 0;
}

void showEndingLine(const ShortText& line) {
  rawPutLine(line);
  presentConsole();
  if (host) host->showEndingLine(line.str());
}

void pressKey(std::uint8_t code) {
  if (keyCount < kKeyCapacity) queueKey(code);
}

void pressExtendedKey(std::uint8_t scanCode) {
  if (keyCount + 2 > kKeyCapacity) return;
  queueKey(0);
  queueKey(scanCode);
}
