#pragma once
// The line rule shared by every text-file reader (configuration, prompt lines, plain notice):
// CR ends a line, an LF right after that CR belongs to the line end, any other LF is an ordinary
// character; a byte 26 ends the readable text (its line ends there, and every later line is
// empty), as does the physical end of the file; a line longer than 255 bytes keeps its first 255
// and the rest of it, up to its CR, is skipped. Streams from the file: nothing is held whole.
#include "common/short_text.h"
#include "platform/os_services.h"

class LineReader {
 public:
  explicit LineReader(InputFile& file) : file_(file) {}

  // The next line; empty once the readable text is over.
  ShortText readLine();
  // True when the readable text is over: the physical end, or a byte 26, comes next.
  bool atEnd();
  // The 1-based number of the line readLine last returned (0 before the first); lines read past
  // the end count on, so a value missing at the end is placed on the line after the last.
  int lineNumber() const { return lineNumber_; }

 private:
  InputFile& file_;
  bool ended_ = false;  // a byte 26 has been met
  int lineNumber_ = 0;
};
