#pragma once
// The two-line choice overlay drawn over the notice screen.
#include "common/short_text.h"

// Draws the overlay file `name` ("ansi/pos1.ans" or "ansi/pos2.ans") at DoorState's
// choiceColumn and choiceRow: its first line from that place, then, after dropping the two bytes
// that end it (CR LF in a well-formed file), its second line from the same column one row down
// (row 255 is followed by 256, never by 0). Each line ends before a CR, a byte 26 or the physical
// end, and passes at least one byte. Remote runs wait for the output to drain once, at the end.
// A file that cannot be opened is logged and ends the run with status 10.
void drawChoice(const ShortText& name);
