#pragma once
// The door's exit statuses, which the board's script tests, and the one way to end the run.
//
// Ending the run from deep inside a reader or a screen is one mechanism: endRun throws RunEnded,
// which main (and the test harness) catches; main restores the terminal, shows the console line
// if there is one, and returns the status.
#include <string>

enum class ExitCode : int {
  NoTheme = 1,  // no complete logo/prompt pair: "NO CONFIG FOUND!" on the console
  // A failed file operation outside the table: a one-line console message, nothing logged.
  // 99 and 100 are the caller's outcome to the board, so these stay well apart from them.
  LogUnavailable = 2,  // the log can be neither opened for appending nor created
  ReadFailed = 3,      // a read of an opened file failed
  WriteFailed = 4,     // a write failed (the log, the console's standard output stream)
  CloseFailed = 5,     // closing a file failed
  Internal = 9,        // an unexpected internal failure (the terminal is still restored)
  FileNotFound = 10,   // a file the run needs cannot be opened
  BadNumber = 15,      // a line that must hold a number does not
  BadPort = 20,        // the first argument is not 0 to 4
  NoFossil = 21,       // remote run without a serial driver
  LogOff = 99,         // the caller has gone or must go
  LogOn = 100,         // let the caller in; the line stays up
  Break = 255,         // Ctrl-Break at the local keyboard, or the door was told to stop
};

struct RunEnded {
  ExitCode code;
  std::string consoleLine;  // shown on the local console (and standard error when headless)
};

[[noreturn]] void endRun(ExitCode code, std::string consoleLine = {});
