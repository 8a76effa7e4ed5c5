#pragma once
// The local interpreter written out plainly, byte by byte, from its state table, on a console
// model of its own: every sequence is collected and its parameters cut off the front of the
// pending text one by one, and every character through the writer sets both colours and goes to
// a putChar that draws one cell. Slow and obvious on purpose: the oracle the door's interpreter
// and console model (with their fast paths) are compared with, byte for byte, on hostile input.
// Bells, the host and Ctrl-Break are not modelled: they leave the screen alone.
#include <cstdint>
#include <string_view>
#include <utility>

#include "display/console.h"
#include "display/console_writer.h"

class PlainInterpreter {
 public:
  ConsoleScreen screen;  // blank, as resetConsole leaves the door's
  EmulatorState state;   // as resetEmulator leaves the door's

  // The console services.
  void moveCursor(int column, int row) {
    if (column < 1 || row < 1 || column > width() || row > height()) return;
    screen.cursorX = screen.windowLeft + column - 1;
    screen.cursorY = screen.windowTop + row - 1;
  }
  int cursorColumn() const { return screen.cursorX - screen.windowLeft + 1; }
  int cursorRow() const { return screen.cursorY - screen.windowTop + 1; }
  void setWindow(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right || top > bottom) return;
    screen.windowLeft = left;
    screen.windowTop = top;
    screen.windowRight = right;
    screen.windowBottom = bottom;
    screen.cursorX = left;
    screen.cursorY = top;
  }
  void clearWindow() {
    for (int row = screen.windowTop; row <= screen.windowBottom; ++row) blank(row, screen.windowLeft);
    screen.cursorX = screen.windowLeft;
    screen.cursorY = screen.windowTop;
  }
  void clearToLineEnd() { blank(screen.cursorY, screen.cursorX); }
  void setForeground(int c) { screen.attribute = (screen.attribute & 0x70) | (c & 0x0F) | (c >= 16 ? 0x80 : 0); }
  void setBackground(int c) { screen.attribute = (screen.attribute & 0x8F) | ((c & 0x07) << 4); }
  void putChar(std::uint8_t ch) {
    if (ch == 7) return;
    if (ch == 8) {
      if (screen.cursorX > screen.windowLeft) --screen.cursorX;
    } else if (ch == 10) {
      lineFeed();
    } else if (ch == 13) {
      screen.cursorX = screen.windowLeft;
    } else {
      screen.at(screen.cursorX, screen.cursorY) = Cell{ch, screen.attribute};
      ++screen.cursorX;
      if (screen.cursorX > screen.windowRight) {
        screen.cursorX = screen.windowLeft;
        lineFeed();
      }
    }
  }

  // The writer.
  void writeConsoleChar(std::uint8_t ch) {
    if (state.attributeChanged) {
      if (state.bold) state.foreground |= 8;
      if (state.blink) state.foreground |= 16;
      if (state.reverse) std::swap(state.foreground, state.background);
      state.attributeChanged = false;
    }
    setForeground(state.foreground);
    setBackground(state.background);
    const int column = cursorColumn(), row = cursorRow();
    switch (ch) {
      case 7:
        break;
      case 8:
        if (column >= 2) {
          putChar(8);
          putChar(32);
          putChar(8);
        } else if (row >= 2) {
          moveCursor(80, row - 1);
          putChar(32);
          moveCursor(80, row - 1);
        }
        break;
      case 9: {
        int c = column;
        if (c < 80) {
          do ++c;
          while (c % 8 != 0);
        }
        if (c == 80) {
          moveCursor(1, row);
          putChar(13);
          putChar(10);
        } else {
          moveCursor(c, row);
        }
        break;
      }
      case 10:
      case 13:
        setBackground(0);
        putChar(ch);
        break;
      case 11:
        moveCursor(1, 1);
        break;
      case 12:
        setBackground(0);
        clearWindow();
        break;
      default:
        putChar(ch);
    }
  }
  void writeConsoleText(const ShortText& text) {
    for (std::size_t i = 0; i < text.size(); ++i) writeConsoleChar(text[i]);
  }

  // The interpreter.
  void emulateChar(std::uint8_t ch) {
    ShortText& p = state.pendingSequence;
    if (p.empty()) {
      if (ch == 27) {
        p.push_back(27);
      } else {
        writeConsoleChar(ch);
      }
    } else if (p.size() == 1) {
      if (ch == '[') {
        p.push_back('[');
      } else {
        rejectWith(ch);
      }
    } else if (isDigit(ch) || ch == ';') {
      p.push_back(ch);
      if (p.size() > 50) rejectWith(-1);
    } else if (ShortText("ABCDHJKfmsu").view().find(static_cast<char>(ch)) != std::string_view::npos) {
      command(ch);
      p.clear();
    } else {
      rejectWith(ch);
    }
  }

  std::int16_t readParameter() {
    ShortText& p = state.pendingSequence;
    bool digit = false;
    for (std::size_t i = 2; i < p.size(); ++i) digit = digit || isDigit(p[i]);
    if (!digit) return -1;
    if (p[2] == ';') {
      p.erase(2, 1);
      return 0;
    }
    std::size_t n = 0;
    while (2 + n < p.size() && isDigit(p[2 + n]) && n < 3) ++n;
    if (n == 3) {
      rejectWith(final_);
      return -1;
    }
    int value = 0;
    for (std::size_t i = 0; i < n; ++i) value = value * 10 + (p[2 + i] - '0');
    p.erase(2, n);
    if (p.size() > 2 && p[2] == ';') p.erase(2, 1);
    return static_cast<std::int16_t>(value);
  }

 private:
  std::uint8_t final_ = 0;

  static bool isDigit(std::uint8_t ch) { return ch >= '0' && ch <= '9'; }
  int width() const { return screen.windowRight - screen.windowLeft + 1; }
  int height() const { return screen.windowBottom - screen.windowTop + 1; }
  void blank(int row, int left) {
    for (int column = left; column <= screen.windowRight; ++column) screen.at(column, row) = Cell{' ', screen.attribute};
  }
  void lineFeed() {
    if (screen.cursorY < screen.windowBottom) {
      ++screen.cursorY;
      return;
    }
    for (int row = screen.windowTop; row < screen.windowBottom; ++row) {
      for (int column = screen.windowLeft; column <= screen.windowRight; ++column) {
        screen.at(column, row) = screen.at(column, row + 1);
      }
    }
    blank(screen.windowBottom, screen.windowLeft);
  }

  void rejectWith(int ch) {
    ShortText text = state.pendingSequence;
    if (ch >= 0) text.push_back(static_cast<std::uint8_t>(ch));
    state.pendingSequence.clear();
    writeConsoleText(text);
  }

  std::int16_t countOrOne() {
    const std::int16_t n = readParameter();
    return n < 0 ? 1 : n;
  }

  void command(std::uint8_t ch) {
    final_ = ch;
    const int x = cursorColumn(), y = cursorRow();
    EmulatorState& s = state;
    if (ch == 'A') {
      const int n = s.parameter = countOrOne();
      moveCursor(x, y - n >= 1 ? y - n : 1);
    } else if (ch == 'B') {
      const int n = s.parameter = countOrOne();
      moveCursor(x, y + n <= 25 ? y + n : 25);
    } else if (ch == 'C') {
      const int n = s.parameter = countOrOne();
      moveCursor(x + n <= 80 ? x + n : 80, y);
    } else if (ch == 'D') {
      const int n = s.parameter = countOrOne();
      moveCursor(x - n >= 1 ? x - n : 1, y);
    } else if (ch == 'H' || ch == 'f') {
      s.workRow = readParameter();
      s.workColumn = readParameter();
      if (s.workRow < 1) s.workRow = 1;
      if (s.workColumn < 1) s.workColumn = 1;
      if (s.workColumn <= 80 && s.workRow <= 25) moveCursor(s.workColumn, s.workRow);
    } else if (ch == 'J') {
      s.parameter = readParameter();
      if (s.parameter == 2) {
        setBackground(0);
        clearWindow();
      } else if (s.parameter == 0 || s.parameter == 1) {
        s.workColumn = static_cast<std::int16_t>(x);
        s.workRow = static_cast<std::int16_t>(y);
        setWindow(1, s.parameter == 0 ? y : 1, 80, s.parameter == 0 ? 25 : y);
        setBackground(0);
        clearWindow();
        setWindow(1, 1, 80, 25);
        moveCursor(s.workColumn, s.workRow);
      }
    } else if (ch == 'K') {
      setBackground(0);
      clearToLineEnd();
    } else if (ch == 'm') {
      if (s.pendingSequence.size() == 2) resetColours();
      for (;;) {
        const std::int16_t p = s.parameter = readParameter();
        if (p < 0) break;
        if (p == 0) resetColours();
        if (p == 1) s.bold = true;
        if (p == 5) s.blink = true;
        if (p == 7) s.reverse = true;
        static constexpr std::int16_t kColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        if (p >= 30 && p <= 37) s.foreground = kColour[p - 30];
        if (p >= 40 && p <= 47) s.background = kColour[p - 40];
        if (p == 1 || p == 5 || p == 7 || (p >= 30 && p <= 47)) s.attributeChanged = true;
      }
    } else if (ch == 's') {
      s.savedRow = static_cast<std::int16_t>(y);
      s.savedColumn = static_cast<std::int16_t>(x);
    } else if (ch == 'u') {
      if (s.savedRow >= 0) moveCursor(s.savedColumn, s.savedRow);
      s.savedRow = -1;
      s.savedColumn = -1;
    }
  }

  void resetColours() {
    state.foreground = 7;
    state.background = 0;
    state.bold = state.blink = state.reverse = false;
  }
};
