#pragma once
// Code page 437, the character set of the door's screens, as Unicode: one table shared by the
// operator's terminal, the screen dumps and the callers' UTF-8 links.
#include <cstdint>
#include <optional>
#include <string>

// The glyph a DOS text screen shows for the byte (control bytes and 0x7F included; 0 is a blank).
char32_t cp437ToUnicode(std::uint8_t byte);
// The CP437 byte whose glyph is `code`, if there is one. ASCII 0x20-0x7E maps to itself.
std::optional<std::uint8_t> unicodeToCp437(char32_t code);
// Appends the UTF-8 form of `code`.
void appendUtf8(std::string& out, char32_t code);
