#pragma once
// The local text console and keyboard the door relies on: an exact 80x25 model of a DOS colour
// text screen (cells of CP437 byte and attribute, the window, the current attribute, the cursor)
// and the keyboard queue. This header is the boundary to whatever shows the console to the
// operator: a ConsoleHost (the terminal presenter, or none when headless).
//
// Positions are 1-based, column first. Inside the window, positions given to moveCursor and
// reported by cursorColumn/cursorRow are relative to the window's top-left cell.
#include <array>
#include <cstdint>
#include <string>

#include "common/short_text.h"

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attribute = 7;  // bits 0-3 foreground, 4-6 background, 7 blink
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct ConsoleScreen {
  std::array<Cell, kScreenColumns * kScreenRows> cells{};  // row by row from the top left
  int cursorX = 1;                                         // screen column of the cursor, 1-80
  int cursorY = 1;                                         // screen row of the cursor, 1-25
  int windowLeft = 1, windowTop = 1, windowRight = kScreenColumns, windowBottom = kScreenRows;
  std::uint8_t attribute = 7;  // the current attribute

  Cell& at(int column, int row) { return cells[(row - 1) * kScreenColumns + (column - 1)]; }
  const Cell& at(int column, int row) const { return cells[(row - 1) * kScreenColumns + (column - 1)]; }
};

// The console services.
void moveCursor(std::uint8_t column, std::uint8_t row);  // ignored when outside the window
std::uint8_t cursorColumn();
std::uint8_t cursorRow();
void setWindow(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom);
void clearWindow();
void clearToLineEnd();
void setForeground(std::uint8_t colour);
void setBackground(std::uint8_t colour);
void putChar(std::uint8_t ch);
void putLine(const ShortText& text);
bool keyWaiting();
std::uint8_t nextKey();
void waitMilliseconds(std::uint16_t milliseconds);
void startTone(std::uint16_t hertz);
void stopTone();

// What shows the console to the operator and feeds its keyboard.
class ConsoleHost {
 public:
  virtual ~ConsoleHost() = default;
  // Paints the cells and cursor that changed since the last call.
  virtual void present(const ConsoleScreen& screen) = 0;
  // Without waiting: hands every key typed since the last call to pressKey/pressExtendedKey.
  virtual void readKeys() = 0;
  // The speaker tone, once per tone.
  virtual void beep() = 0;
  // A console line that ends the run; a headless host also writes it to standard error.
  virtual void showEndingLine(const std::string& line) = 0;
};

// Installs the host (nullptr: headless). Not owned.
void installConsoleHost(ConsoleHost* host);

// Start of a run: a text screen is not cleared, the window becomes the whole screen and the
// current attribute that of the cell under the cursor with the blink bit cleared.
void prepareConsole();
// A blank console: every cell a blank in attribute 7, cursor at column 1, row 1, the window the
// whole screen, no key waiting, no break pending. For tests and the screen-dump tool.
void resetConsole();
// Reads the model.
const ConsoleScreen& consoleScreen();
// Paints what is pending now (before a wait, and when the run ends).
void presentConsole();
// The line that ends a run (a file failure, "NO CONFIG FOUND!"): putLine, without acting on a
// pending Ctrl-Break, and the host's copy.
void showEndingLine(const ShortText& line);

// Keyboard input, from the host or a test. An extended key queues 0 and then its scan code.
void pressKey(std::uint8_t code);
void pressExtendedKey(std::uint8_t scanCode);
// Ctrl-Break is requested through the platform (requestBreak, platform/signals.h) and acted on
// at the next putChar or nextKey, where the waiting keys are dropped, "^C" CR LF is written and
// the run ends with status 255. Until then keyWaiting answers true, so a loop that only polls
// the keyboard reaches nextKey.
// Acts on a pending Ctrl-Break now, as putChar would: for the ends of a run that draw nothing
// more after a wait that a stop cut short.
void actOnPendingBreak();
