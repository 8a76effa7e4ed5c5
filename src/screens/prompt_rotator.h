#pragma once
// The theme's prompt lines, shown in turn on row 23 until a key or, remote, a carrier loss.

// Reads "ansi/prompt.aN" (N the theme): a count line from 1 to 20, then that many lines (missing
// ones are empty). Then draws them in order from column 1 of row 23, over and over, until a key
// is taken from the caller or the local keyboard (and dropped), or the carrier is gone. A local
// turn pauses 100 ms; a remote turn lasts at least 100 ms, so that a fast link is not flooded.
// A missing file is logged ("FILENAME ( ... ) WAS NOT FOUND!") and ends the run with 10; a count
// line that is not a number from 1 to 20 ("ERROR IN FILE ( ... )") with 15.
void rotatePrompts();
