#pragma once
// Plays screen files, places the cursors and feeds texts to the local interpreter. Every byte of a
// screen goes first to the caller (remote runs) and then, unchanged, to the local interpreter.
#include <cstdint>

#include "common/short_text.h"

// Plays programDirectory() + name (e.g. "ansi/goodbye.ans") byte by byte: a byte 26, or the
// physical end, ends it (the first byte is always passed on: an empty file passes one 26).
// Remote runs wait for the output to drain at every line end and at the end of the file.
// A file that cannot be opened is logged ("FILENAME (...) WAS NOT FOUND!") and ends the run
// with status 10.
void playScreenFile(const ShortText& name);

// Both cursors to the 1-based column and row: the caller gets ESC "[" row ";" column "H", the
// local cursor is moved directly (a place outside the window leaves it where it is). The values
// are used unchanged; they are wider than a byte so that the row below row 255 stays 256.
void placeCursor(std::uint16_t column, std::uint16_t row);

// Each byte of the text to the local interpreter; nothing to the caller.
void emulateText(const ShortText& text);
