#pragma once
// A screen for a terminal: one line a row of UTF-8 glyphs in the 16 DOS colours (SGR 30-37 and
// 90-97 on 40-47, or on 100-107 for a caller's bright background), each line ending in a colour
// reset.
#include <string>

#include "toolkit/preview.h"

std::string screenAsText(const ScreenDump& dump);
std::string screenAsText(const CallerScreen& screen);
