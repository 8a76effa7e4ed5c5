#pragma once
// CP437 <-> UTF-8 for callers whose terminals expect UTF-8. On the way out, every byte that a
// DOS screen shows as a glyph (0x80-0xFF, 0x7F and the control bytes a terminal does not act on)
// becomes the UTF-8 form of that glyph, while printable ASCII and the acting control bytes (ESC,
// CR, LF, BS, HT, BEL, VT, FF, NUL) pass unchanged, so escape sequences still work. On the way
// in, UTF-8 characters become their CP437 bytes, one byte per character; a character CP437 has no
// byte for becomes kNoCp437Byte, and anything that is not well-formed UTF-8 is dropped.
#include <cstddef>
#include <cstdint>
#include <string>

// What a character without a CP437 byte reaches the door as: SUB, ASCII's own substitute, a key
// like any other (neither CR, nor 0 or "[", nor a byte an ANSI answer starts with).
constexpr std::uint8_t kNoCp437Byte = 0x1A;

// True when the byte goes out the same in CP437 and in UTF-8.
bool sameInBothEncodings(std::uint8_t byte);
// Appends what the caller's terminal must receive for one byte of the door's output.
void encodeCp437AsUtf8(std::uint8_t byte, std::string& out);

// Decodes the caller's bytes; a character split across reads is completed by the next feed.
class Utf8Decoder {
 public:
  // Appends the CP437 bytes of every character that `bytes` completes.
  void decode(const std::uint8_t* bytes, std::size_t count, std::string& out);
  // Forgets a partly received character.
  void reset() { needed_ = 0; }

 private:
  void finish(std::string& out);

  char32_t code_ = 0;
  char32_t lowest_ = 0;  // the smallest code point the sequence's length may carry (no overlongs)
  int needed_ = 0;       // continuation bytes still to come
};
