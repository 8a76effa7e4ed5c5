#pragma once
// vorantis-preview's drawing: every screen a caller can be shown, drawn by the door's own screen
// player, overlay drawer and interpreter on the 80x25 console model, each kept as the console's
// 4,000-byte dump.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Character, attribute, cell by cell, row by row from the top left.
using ScreenDump = std::array<std::uint8_t, 4000>;

struct PreviewScreen {
  std::string name;                // the picture's name without ".png", e.g. "theme-1-prompt-2"
  int theme = 0;                   // its theme; 0 for the shared screens
  std::vector<std::string> files;  // the door's files drawn on it, as found on disk
  std::string caption;             // what is drawn, in a few words
  int promptLine = 0;              // the prompt file's line drawn on it (2 for prompt line 1); 0: none
  ScreenDump dump{};
  std::string failure;  // not empty: the screen could not be drawn (the door ends there), and why
};

// In a sandbox on `directory`: theme-N-prompt-K for every counted theme and prompt line as a
// caller sees it once the rotation has gone round (the logo played once on a blank console, one
// whole turn of the lines at column 1, row 23, then line K over the line before it);
// choice-logon (on what theme 1's rotation left, the notice from column 1, row 1, then pos1.ans at
// the configured place), choice-logoff (pos2.ans over it), goodbye (played over that); noansi (the
// plain notice, one line a row, as a caller without ANSI reads it). The shared screens come after
// every theme's.
std::vector<PreviewScreen> drawPreview(const std::string& directory);

// The console's dump now.
ScreenDump dumpConsole();
