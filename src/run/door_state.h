#pragma once
// DoorState: the one process-wide record of a run. Every field starts at zero, false or empty
// text, except logLevel, which starts at 3 so that anything logged before the configuration has
// been read (its own errors) is written whatever level the file would set.
#include <cstdint>

#include "common/short_text.h"

struct DoorState {
  // The chosen theme's number as text (one or two digits), appended to "ansi/logo.a" and
  // "ansi/prompt.a". Set once at start by chooseTheme.
  ShortText themeSuffix;
  // Column and row of the choice overlay (configuration values 1 and 2, 0 to 255).
  std::uint8_t choiceColumn = 0;
  std::uint8_t choiceRow = 0;
  // Configuration value 3: tell the caller about the ANSI probe and disconnect callers
  // without ANSI.
  bool ansiCheck = false;
  // 1: log nothing; 2: log only while localMode is false; 3: log everything.
  std::uint8_t logLevel = 3;
  // Driver port number 0 to 3 (COM1 to COM4); stays 0 in local mode.
  std::uint16_t port = 0;
  // No caller on a serial line: screens go to the local console only, keys come from the local
  // keyboard only, and no serial-port call is made at all.
  bool localMode = false;
  // The choice on screen: 1 = log on, 2 = log off.
  std::int16_t choice = 0;
};

// The run's state. Lives for the whole process.
DoorState& doorState();
// Every field back to its starting value (the first step of a run, and between tests).
void resetDoorState();
