#pragma once
// Where the door's console and interpreter state differ from a PlainInterpreter's: empty when
// they agree on all 2,000 cells, the cursor, the window, the current attribute and every field
// of the interpreter's record.
#include <cstring>
#include <string>

#include "display/console.h"
#include "display/console_writer.h"
#include "support/plain_interpreter.h"

inline std::string plainDifference(const PlainInterpreter& plain) {
  const ConsoleScreen& door = consoleScreen();
  const ConsoleScreen& want = plain.screen;
  const bool cellsAgree = std::memcmp(door.cells.data(), want.cells.data(), sizeof door.cells) == 0;
  for (int row = 1; !cellsAgree && row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& got = door.at(column, row);
      const Cell& expected = want.at(column, row);
      if (got == expected) continue;
      return "cell at column " + std::to_string(column) + ", row " + std::to_string(row) + ": " +
             std::to_string(got.ch) + "/" + std::to_string(got.attribute) + " for " + std::to_string(expected.ch) +
             "/" + std::to_string(expected.attribute);
    }
  }
  auto pair = [](int a, int b) { return std::to_string(a) + "," + std::to_string(b); };
  if (door.cursorX != want.cursorX || door.cursorY != want.cursorY) {
    return "cursor " + pair(door.cursorX, door.cursorY) + " for " + pair(want.cursorX, want.cursorY);
  }
  if (door.windowLeft != want.windowLeft || door.windowTop != want.windowTop || door.windowRight != want.windowRight ||
      door.windowBottom != want.windowBottom) {
    return "window";
  }
  if (door.attribute != want.attribute) {
    return "attribute " + std::to_string(door.attribute) + " for " + std::to_string(want.attribute);
  }
  const EmulatorState& s = emulatorState();
  const EmulatorState& w = plain.state;
  if (!(s.pendingSequence == w.pendingSequence)) return "pending sequence";
  if (s.savedRow != w.savedRow || s.savedColumn != w.savedColumn) return "saved position";
  if (s.foreground != w.foreground || s.background != w.background) {
    return "colours " + pair(s.foreground, s.background) + " for " + pair(w.foreground, w.background);
  }
  if (s.attributeChanged != w.attributeChanged || s.bold != w.bold || s.blink != w.blink || s.reverse != w.reverse) {
    return "flags";
  }
  if (s.parameter != w.parameter || s.workColumn != w.workColumn || s.workRow != w.workRow) return "working values";
  return {};
}
