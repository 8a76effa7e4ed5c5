#pragma once
// The three ways a finding quotes what a file holds or what the door's screen shows, each as
// valid UTF-8 on one line: the file's bytes are code page 437, as the door reads them.
#include <string>
#include <string_view>

// File text in double quotes: CP437 decoded to UTF-8, with control bytes, DEL and backslashes
// written as \xNN (so "a\x1B[1m" is the text a, ESC, [1m).
std::string quotedText(std::string_view bytes);
// Screen cells in double quotes, each byte as the glyph the door's screen shows for it (ESC is
// a left arrow, 0 a blank).
std::string shownText(std::string_view bytes);
// An escape sequence as written: ESC spelled "ESC", other control bytes as \xNN ("ESC[1;31m").
std::string sequenceText(std::string_view bytes);
