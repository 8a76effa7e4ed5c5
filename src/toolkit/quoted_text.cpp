/*
 * Spells raw bytes as one line of UTF-8 for messages, decoding them through cp437ToUnicode(); the
 * three functions differ only in what becomes of control bytes, DEL, backslashes and the quotes
 * around the text.
 */
#include "toolkit/quoted_text.h"

#include <cstdint>
#include <cstdio>

#include "display/cp437.h"

namespace {
constexpr std::uint8_t kEscape = 27;

void appendHex(std::string& out, std::uint8_t byte) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", byte);
  out += hex;
}
}  // namespace

std::string quotedText(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    // Made unsigned first: where char is signed, 0xDB would be negative and pass the test for
    // control bytes.
    const auto byte = static_cast<std::uint8_t>(c);
    // A backslash goes out as \x5C, so that a \x in the result is not taken for the file's own
    // text.
    if (byte < 0x20 || byte == 0x7F || byte == '\\') {
      appendHex(out, byte);
    } else {
      appendUtf8(out, cp437ToUnicode(byte));
    }
  }
  return out + "\"";
}

std::string shownText(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) appendUtf8(out, cp437ToUnicode(static_cast<std::uint8_t>(c)));
  return out + "\"";
}

std::string sequenceText(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte == kEscape) {
      out += "ESC";
    } else if (byte < 0x20 || byte == 0x7F) {
      appendHex(out, byte);
    } else {
      appendUtf8(out, cp437ToUnicode(byte));
    }
  }
  return out;
}
