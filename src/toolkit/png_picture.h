#pragma once
// A screen dump as a picture of a DOS text screen: 640x400 pixels, the IBM VGA 8x16 font in
// 8-pixel columns and the 16-colour palette, drawn by libansilove from the dump as a binary screen
// of 80 columns.
#include <string>
#include <vector>

#include "toolkit/preview.h"

class OutputDirectory;

// The picture as PNG bytes; false with `error` set when it cannot be drawn.
bool pngPicture(const ScreenDump& dump, std::string& png, std::string& error);
// The picture written to `path` (tests).
bool writePngPicture(const ScreenDump& dump, const std::string& path, std::string& error);

// Every drawn screen as NAME.png in `out`, on every core (encoding is what takes the time). A
// picture that cannot be written is named on standard error, with the reason; false then.
bool writePngPictures(const std::vector<PreviewScreen>& screens, const OutputDirectory& out);
