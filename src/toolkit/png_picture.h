#pragma once
// A screen as a picture of a text screen: 640 pixels wide, 16 for each row (400 for the door's 25
// rows), the IBM VGA 8x16 font in 8-pixel columns and the 16-colour palette, drawn by libansilove
// from the cells as a binary screen of 80 columns.
#include <string>
#include <vector>

#include "toolkit/preview.h"

class OutputDirectory;

// The door's screen as PNG bytes; false with `error` set when it cannot be drawn.
bool pngPicture(const ScreenDump& dump, std::string& png, std::string& error);
// A caller's screen likewise, its bright backgrounds included.
bool pngPicture(const CallerScreen& screen, std::string& png, std::string& error);
// The picture written to `path` (tests).
bool writePngPicture(const ScreenDump& dump, const std::string& path, std::string& error);

// Every drawn screen as NAME.png in `out`, and each caller's screen that differs from it as
// NAME-xterm.png or NAME-24rows.png (pictureName), on every core (encoding is what takes the
// time). A picture that cannot be written is named on standard error, with the reason; false then.
bool writePngPictures(const std::vector<PreviewScreen>& screens, const OutputDirectory& out);
