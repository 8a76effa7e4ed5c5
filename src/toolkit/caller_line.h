#pragma once
// The door's side of a remote caller's line, for the preview: while a CallerLine lives, the run
// in the sandbox is remote on COM1, and the door's own serial driver and link (its block writes,
// its telnet escaping and its UTF-8 translation, as the door directory's fossil.cfg sets them)
// write to a CallerEnd instead of a descriptor. So what the caller's terminal is given is exactly
// what the door's screen player, rotation and overlay send.
#include <memory>
#include <string>

#include "toolkit/caller_terminal.h"

// How the door directory's xterm-style callers are reached: COM1's line in fossil.cfg (the first
// port it names when COM1 is not there), raw and CP437 when there is no such file or it cannot be
// read. `utf8` and `cp437` say the encoding; a line that names none is drawn as the door serves a
// terminal that names itself xterm: UTF-8 on telnet and stdio, CP437 where no name can come.
CallerLineKind callerLineKind(const std::string& directory);
// "a raw line in CP437", "a telnet line in UTF-8": for the contact sheet.
std::string describe(CallerLineKind kind);

class CallerLine {
 public:
  // Takes the line into service (a telnet line's negotiation goes to `end`).
  explicit CallerLine(CallerEnd& end);
  ~CallerLine();
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  // Everything the door has handed over reaches the caller, as the door's own drains make it.
  void drain();

 private:
  class Driver;
  std::unique_ptr<Driver> driver_;
};
