#pragma once
// The theme's prompt lines, shown in turn on row 23 until a key or, remote, a carrier loss.
#include <array>
#include <string>

#include "common/short_text.h"

constexpr int kMostPrompts = 20;

struct PromptTable {
  std::array<ShortText, kMostPrompts> lines;  // entry k-1 holds prompt line k; missing ones empty
  int count = 0;                              // the count line, 1 to 20
  int held = 0;                               // how many of the counted lines the file held before its text was over
};

// Reads the prompt file at `path` as rotatePrompts does, logging and ending the run the same way.
PromptTable loadPrompts(const std::string& path);

// One prompt line as a turn of the rotation shows it: the cursor to column 1 of row 23, then the
// line to the caller (remote runs) and to the local interpreter, over what the line before it left.
void showPromptLine(const ShortText& prompt);

// Reads "ansi/prompt.aN" (N the theme): a count line from 1 to 20, then that many lines (missing
// ones are empty). Then draws them in order from column 1 of row 23, over and over, until a key
// is taken from the caller or the local keyboard (and dropped), or the carrier is gone. A local
// turn pauses 100 ms; a remote turn lasts at least 100 ms, so that a fast link is not flooded.
// A missing file is logged ("FILENAME ( ... ) WAS NOT FOUND!") and ends the run with 10; a count
// line that is not a number from 1 to 20 ("ERROR IN FILE ( ... )") with 15.
void rotatePrompts();
