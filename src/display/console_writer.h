#pragma once
// The console writer: turns the colour state left by the escape-sequence interpreter into the
// console's current attribute and gives the control characters their meaning on the local screen.
// EmulatorState is the interpreter's one process-wide record; only the local display writes it.
#include <cstdint>

#include "common/short_text.h"

struct EmulatorState {
  // ESC, ESC "[" and digits and ";" collected so far; at most 50 bytes between characters.
  ShortText pendingSequence;
  std::int16_t savedRow = -1;  // stored by ESC[s; -1: nothing stored
  std::int16_t savedColumn = -1;
  // Console colour numbers. SGR sets 0-7; the fold adds 8 (bold) and 16 (blink), and reverse
  // exchanges the two, so either can hold 0-31.
  std::int16_t foreground = 7;
  std::int16_t background = 0;
  bool attributeChanged = false;  // fold bold, blink and reverse in before the next character
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  // Working values of one command; they carry nothing from one character to the next.
  std::int16_t parameter = 0;
  std::int16_t workColumn = 0;
  std::int16_t workRow = 0;
};

// The one record (a plain global, so that reading it costs nothing on the per-byte path).
inline EmulatorState theEmulatorState;
inline EmulatorState& emulatorState() { return theEmulatorState; }

// Starting values for every field but the working ones; the console is not touched.
void resetEmulator();

// One character that is to appear as text: folds the flags in when asked to, applies the colours
// to the console, then draws the byte or acts on it (BEL, BS, HT, LF, VT, FF, CR).
void writeConsoleChar(std::uint8_t ch);
