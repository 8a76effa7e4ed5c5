#pragma once
// A screen dump for a terminal: 25 lines of UTF-8 glyphs in the 16 DOS colours (SGR 30-37 and
// 90-97 on 40-47), each line ending in a colour reset.
#include <string>

#include "toolkit/preview.h"

std::string screenAsText(const ScreenDump& dump);
