#pragma once
// vorantis-preview's drawing: every screen a caller can be shown, drawn by the door's own screen
// player, overlay drawer and interpreter on the 80x25 console model, each kept as the console's
// 4,000-byte dump; and, from the bytes the same run sends a remote caller on COM1, the screens of
// xterm-style callers of 25 and of 24 rows (caller_terminal.h).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/caller_terminal.h"

// Character, attribute, cell by cell, row by row from the top left.
using ScreenDump = std::array<std::uint8_t, 4000>;

struct PreviewScreen {
  std::string name;                // the picture's name without ".png", e.g. "theme-1-prompt-2"
  int theme = 0;                   // its theme; 0 for the shared screens
  std::vector<std::string> files;  // the door's files drawn on it, as found on disk
  std::string caption;             // what is drawn, in a few words
  int promptLine = 0;              // the prompt file's line drawn on it (2 for prompt line 1); 0: none
  ScreenDump dump{};
  // What xterm-style callers see at the same moment: an 80x25 terminal, and an 80x24 one (a
  // client whose status line takes a row, or a terminal of xterm's own default size). Drawn for
  // every screen that goes to a remote caller with ANSI (callers), not for the plain notice.
  bool callers = false;
  CallerScreen xterm{};
  CallerScreen xterm24{24};
  std::string callerText;  // what those terminals were given, from their blank screen, when kept
  std::vector<std::string> iceFiles;  // its files whose SAUCE record asks for iCE colours
  std::string failure;  // not empty: the screen could not be drawn (the door ends there), and why
};

// In a sandbox on `directory`: theme-N-prompt-K for every counted theme and prompt line as a
// caller sees it once the rotation has gone round (the logo played once on a blank console, one
// whole turn of the lines at column 1, row 23, then line K over the line before it);
// choice-logon (on what theme 1's rotation left, the notice from column 1, row 1, then pos1.ans at
// the configured place), choice-logoff (pos2.ans over it), goodbye (played over that); noansi (the
// plain notice, one line a row, as a caller without ANSI reads it). The shared screens come after
// every theme's.
// `keepCallerText` keeps what the callers' terminals were given for each screen (tests hold it
// to another terminal emulator).
std::vector<PreviewScreen> drawPreview(const std::string& directory, bool keepCallerText = false);

// True when the two screens look the same: the same glyphs in the same colours (a blank's
// foreground aside), and the rows only one of them has blank on black.
bool looksTheSame(const CallerScreen& a, const CallerScreen& b);

// The kinds of screen a picture shows, and where a caller's differs from the door's.
enum class ScreenKind { Door, Xterm, Xterm24 };
// The picture's name without ".png": the screen's name, with "-xterm" or "-24rows" for a caller's.
std::string pictureName(const PreviewScreen& screen, ScreenKind kind);
// Who sees a kind of screen, in a few words: "the door's screen", ...
std::string kindCaption(ScreenKind kind);
// The callers' screens of `screen` that are worth a picture of their own, in this order: the
// xterm-style one where it differs from the door's screen, the 24-row one where it differs from
// the screen a 25-row xterm-style caller sees (the door's, when that one does not differ).
std::vector<ScreenKind> differingCallers(const PreviewScreen& screen);

// The console's dump now.
ScreenDump dumpConsole();
