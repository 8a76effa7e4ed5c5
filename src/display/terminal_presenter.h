#pragma once
// The operator's terminal as the local console: an ncurses presenter that paints the 80x25
// model (CP437 glyphs as Unicode, the 16 DOS colours, blink) and turns typed keys into DOS key
// codes; or, when there is no terminal to paint, a headless host.
//
// The terminal is left as a DOS text screen was: the door's last screen stays on it (no
// alternate screen), with the cursor on the line below, the modes as they were before (cooked,
// echo, cursor visible, colours reset). That restore happens when the host is destroyed and,
// through restoreTerminalNow(), on every other way out.
#include <memory>

#include "display/console.h"

// A host painting on the terminal on standard input/output; nullptr when either is not a
// terminal, or the terminal type is unknown or cannot address the cursor (the run then goes
// headless). Only one can be open at a time. The descriptor of the terminal's input is watched
// by the idle rule, so a key ends an idle wait at once.
std::unique_ptr<ConsoleHost> openTerminalHost();

// A host that paints nothing and reads no keys; a console line that ends the run goes to
// standard error (which BBS packages keep in their logs). Never writes standard output, which
// may be the caller's line.
std::unique_ptr<ConsoleHost> openHeadlessHost();

// The host for a run: headless when the caller's link is on the door's standard input/output
// (the door must never paint over the caller's stream), else the terminal if there is one, else
// headless.
std::unique_ptr<ConsoleHost> openConsoleHost(bool callerOnStandardStreams);

// Puts the terminal back as it was before the host opened it, without painting. Async-signal-
// safe, for signal handlers and fatal paths; does nothing when no terminal host is open or the
// terminal has already been restored.
void restoreTerminalNow();

// How the DOS colours reach the terminal.
enum class ColourDepth {
  None,     // no colours: bright as bold, a coloured background as reverse
  Eight,    // 8 colours: bright foregrounds as bold
  Sixteen,  // 16 colours or more: each DOS colour its own
};
// The curses colour number of a DOS colour (0-15). DOS orders the low three bits blue, green,
// red; curses red, green, blue. With Eight, the bright half maps onto the dark one.
int cursesColour(int dosColour, ColourDepth depth);
// The colour pair a cell with this foreground (0-15) and background (0-7) is painted in: 1 up to
// colourPairsNeeded(depth), or 0 for the one combination that has no pair of its own (dark on
// black with Eight, drawn as a blank or dim grey), or with None.
int colourPairIndex(int foreground, int background, ColourDepth depth);
int colourPairsNeeded(ColourDepth depth);
