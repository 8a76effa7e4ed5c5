/*
 * Turns the dump's pairs of character and attribute into terminal text, row by row, with a new
 * colour sequence only where the attribute changes.
 */
#include "toolkit/text_screen.h"

#include "display/console.h"
#include "display/cp437.h"

namespace {
// DOS colour numbers (blue is 1, red 4) to ANSI colour numbers (red is 1, blue 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
}  // namespace

std::string screenAsText(const ScreenDump& dump) {
  std::string out;
  for (int row = 0; row < kScreenRows; ++row) {
    // No attribute is -1, so each row sets its colours anew after the reset that ended the row
    // before.
    int current = -1;
    for (int column = 0; column < kScreenColumns; ++column) {
      const std::size_t cell = static_cast<std::size_t>(row * kScreenColumns + column) * 2;
      const int attribute = dump[cell + 1];
      if (attribute != current) {
        const int foreground = attribute & 0x0F;
        const int background = (attribute >> 4) & 0x07;
        // Attribute 0x1C is foreground 12 on background 1, which gives 0;91;44. The leading 0 also
        // ends a blink left on by the cell before.
        out += "\x1b[0;" + std::to_string((foreground >= 8 ? 90 : 30) + kAnsiColour[foreground & 7]) + ";" +
               std::to_string(40 + kAnsiColour[background]) + ((attribute & 0x80) ? ";5m" : "m");
        current = attribute;
      }
      appendUtf8(out, cp437ToUnicode(dump[cell]));
    }
    out += "\x1b[0m\n";
  }
  return out;
}
