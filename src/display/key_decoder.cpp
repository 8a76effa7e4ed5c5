// Only curses' key numbers are needed here; all terminal I/O stays in terminal_presenter.cpp.
#include "display/key_decoder.h"

#include <curses.h>

#include "display/console.h"
#include "display/cp437.h"
#include "platform/signals.h"

namespace {

constexpr DosKey plain(std::uint8_t code) { return {DosKey::Kind::Plain, code}; }
constexpr DosKey extended(std::uint8_t scanCode) { return {DosKey::Kind::Extended, scanCode}; }

}  // namespace

DosKey decodeTypedCharacter(char32_t character) {
  switch (character) {
    case 0x00:  // Ctrl-@ (Ctrl-Space): the BIOS gave it as an extended key
      return extended(3);
    case 0x03:  // only reaches us when the terminal does not raise SIGINT for it
      return {DosKey::Kind::Break, 0};
    case 0x7F:  // what most terminals send for Backspace
      return plain(8);
    default:
      break;
  }
  if (character < 0x20) return plain(static_cast<std::uint8_t>(character));  // Enter, Tab, Esc, Ctrl-letters
  if (const auto byte = unicodeToCp437(character)) return plain(*byte);
  return {};
}

DosKey decodeFunctionKey(int cursesKey) {
  if (cursesKey >= KEY_F(1) && cursesKey <= KEY_F(10)) {
    return extended(static_cast<std::uint8_t>(59 + (cursesKey - KEY_F(1))));
  }
  switch (cursesKey) {
    case KEY_UP:
      return extended(72);
    case KEY_DOWN:
      return extended(80);
    case KEY_LEFT:
      return extended(75);
    case KEY_RIGHT:
      return extended(77);
    case KEY_HOME:
    case KEY_A1:
      return extended(71);
    case KEY_END:
    case KEY_C1:
      return extended(79);
    case KEY_PPAGE:
    case KEY_A3:
      return extended(73);
    case KEY_NPAGE:
    case KEY_C3:
      return extended(81);
    case KEY_IC:
      return extended(82);
    case KEY_DC:
      return extended(83);
    case KEY_BTAB:
      return extended(15);  // Shift-Tab
    case KEY_ENTER:
      return plain(13);
    case KEY_BACKSPACE:
      return plain(8);
    default:
      return {};
  }
}

void deliverKey(const DosKey& key) {
  switch (key.kind) {
    case DosKey::Kind::Plain:
      pressKey(key.code);
      break;
    case DosKey::Kind::Extended:
      pressExtendedKey(key.code);
      break;
    case DosKey::Kind::Break:
      requestBreak();
      break;
    case DosKey::Kind::None:
      break;
  }
}
