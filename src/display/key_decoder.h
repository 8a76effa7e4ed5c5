#pragma once
// Keys typed at the operator's terminal as the DOS keyboard gave them: a character code, or an
// extended key (0, then its scan code). The decoding is plain data, apart from the terminal I/O,
// so that every key can be checked in a table.
#include <cstdint>

struct DosKey {
  enum class Kind : std::uint8_t {
    None,      // nothing for the door (no CP437 form, a key DOS did not have)
    Plain,     // `code` is the character
    Extended,  // 0, then `code` as the scan code
    Break,     // Ctrl-Break
  };
  Kind kind = Kind::None;
  std::uint8_t code = 0;
  friend bool operator==(const DosKey&, const DosKey&) = default;
};

// A character the terminal delivered (already decoded from the terminal's locale).
DosKey decodeTypedCharacter(char32_t character);
// A function key as curses reports it (KEY_UP, KEY_F(1), ...).
DosKey decodeFunctionKey(int cursesKey);
// Hands the key to the console's keyboard (pressKey, pressExtendedKey, requestBreak).
void deliverKey(const DosKey& key);
