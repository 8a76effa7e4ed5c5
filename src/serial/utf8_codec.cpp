#include "serial/utf8_codec.h"

#include "display/cp437.h"

namespace {

// The control bytes a caller's ANSI terminal acts on, as the door's own screen does: NUL, BEL,
// BS, HT, LF, VT, FF, CR and ESC. Every other control byte is a glyph on a DOS screen (the
// overlay's arrows are 0x10 and 0x11), so a UTF-8 caller gets the glyph, not a raw control.
bool actsAsControl(std::uint8_t byte) {
  switch (byte) {
    case 0:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 27:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool sameInBothEncodings(std::uint8_t byte) { return (byte >= 0x20 && byte < 0x7F) || actsAsControl(byte); }

void encodeCp437AsUtf8(std::uint8_t byte, std::string& out) {
  if (sameInBothEncodings(byte)) {
    out += static_cast<char>(byte);
    return;
  }
  appendUtf8(out, cp437ToUnicode(byte));
}

void Utf8Decoder::finish(std::string& out) {
  const bool surrogate = code_ >= 0xD800 && code_ <= 0xDFFF;
  if (code_ < lowest_ || surrogate || code_ > 0x10FFFF) return;
  // A character CP437 has no byte for is a key all the same: a caller with a non-Latin layout
  // must be able to press any key.
  const auto byte = unicodeToCp437(code_);
  out += static_cast<char>(byte ? *byte : kNoCp437Byte);
}

void Utf8Decoder::decode(const std::uint8_t* bytes, std::size_t count, std::string& out) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    if (needed_ > 0 && (b & 0xC0) == 0x80) {
      code_ = (code_ << 6) | (b & 0x3F);
      if (--needed_ == 0) finish(out);
      continue;
    }
    // Anything but a continuation ends a partial character, which is dropped.
    needed_ = 0;
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else if ((b & 0xE0) == 0xC0) {
      code_ = b & 0x1F, lowest_ = 0x80, needed_ = 1;
    } else if ((b & 0xF0) == 0xE0) {
      code_ = b & 0x0F, lowest_ = 0x800, needed_ = 2;
    } else if ((b & 0xF8) == 0xF0) {
      code_ = b & 0x07, lowest_ = 0x10000, needed_ = 3;
    }
    // A stray continuation byte or an invalid lead byte is dropped.
  }
}
