#include "toolkit/text_screen.h"

#include "display/console.h"
#include "display/cp437.h"

namespace {

// DOS colour numbers (blue is 1, red 4) to ANSI colour numbers (red is 1, blue 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// `rows` rows of cells; the background is bits 4-6 and bit 7 blinks, or with `brightBackgrounds`
// the background is bits 4-7.
std::string cellsAsText(const std::uint8_t* cells, int rows, bool brightBackgrounds) {
  std::string out;
  for (int row = 0; row < rows; ++row) {
    int current = -1;
    for (int column = 0; column < kScreenColumns; ++column) {
      const std::size_t cell = static_cast<std::size_t>(row * kScreenColumns + column) * 2;
      const int attribute = cells[cell + 1];
      if (attribute != current) {
        const int foreground = attribute & 0x0F;
        const int background = brightBackgrounds ? attribute >> 4 : (attribute >> 4) & 0x07;
        const bool blink = !brightBackgrounds && (attribute & 0x80) != 0;
        out += "\x1b[0;" + std::to_string((foreground >= 8 ? 90 : 30) + kAnsiColour[foreground & 7]) + ";" +
               std::to_string((background >= 8 ? 100 : 40) + kAnsiColour[background & 7]) + (blink ? ";5m" : "m");
        current = attribute;
      }
      appendUtf8(out, cp437ToUnicode(cells[cell]));
    }
    out += "\x1b[0m\n";
  }
  return out;
}

}  // namespace

std::string screenAsText(const ScreenDump& dump) { return cellsAsText(dump.data(), kScreenRows, false); }

std::string screenAsText(const CallerScreen& screen) { return cellsAsText(screen.cells.data(), screen.rows, true); }
