// presenter-demo: the operator's terminal on its own. Draws a box, the 16 colours and a blinking
// line in CP437, then shows the DOS code of every key typed ("key: 0 72" for Up) until Q.
// B rings the bell; X aborts and E calls exit(7) at once, to see the terminal restored on those
// ways out too. Ctrl-C ends with 255, as in the door. Exit status: 0 after Q, 255 after Ctrl-C
// or SIGTERM.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/exit_code.h"
#include "display/console.h"
#include "display/terminal_presenter.h"
#include "platform/signals.h"

namespace {

void text(std::uint8_t column, std::uint8_t row, std::uint8_t foreground, std::uint8_t background,
          const std::string& bytes) {
  moveCursor(column, row);
  setForeground(foreground);
  setBackground(background);
  for (const char c : bytes) putChar(static_cast<std::uint8_t>(c));
}

void drawScreen() {
  const std::string top = "\xC9" + std::string(30, '\xCD') + "\xBB";
  const std::string middle = "\xBA" + std::string(30, ' ') + "\xBA";
  const std::string bottom = "\xC8" + std::string(30, '\xCD') + "\xBC";
  text(3, 2, 14, 1, top);
  for (std::uint8_t row = 3; row <= 5; ++row) text(3, row, 14, 1, middle);
  text(3, 6, 14, 1, bottom);
  text(8, 4, 15, 1, "\x10 presenter demo \x11");
  for (std::uint8_t colour = 0; colour < 16; ++colour) {
    text(static_cast<std::uint8_t>(3 + colour * 3), 8, colour, 0, "\xDB\xDB");
  }
  text(3, 9, 7, 0, "\xB0\xB1\xB2\xDB \xDC\xDF\xDD\xDE \xE1\xE3\x9B \x01\x02\x03\x7F");
  text(3, 10, 12 + 16, 0, "blinking red");
  text(3, 12, 7, 0, "Q quits, B beeps, X aborts, E exits");
  text(3, 25, 11, 0, "bottom row");
}

void showKey(const std::string& codes) {
  text(3, 14, 10, 0, "key: " + codes);
  clearToLineEnd();
}

}  // namespace

int main() {
  installSignalHandlers();
  std::unique_ptr<ConsoleHost> host = openTerminalHost();
  if (!host) host = openHeadlessHost();
  installConsoleHost(host.get());

  int status = 0;
  try {
    prepareConsole();
    drawScreen();
    for (;;) {
      const std::uint8_t key = nextKey();
      if (key == 0) {
        showKey("0 " + std::to_string(nextKey()));
        continue;
      }
      showKey(std::to_string(key));
      if (key == 'q' || key == 'Q') break;
      if (key == 'b' || key == 'B') putChar(7);
      if (key == 'x' || key == 'X') std::abort();
      if (key == 'e' || key == 'E') std::exit(7);
    }
  } catch (const RunEnded& ended) {
    status = static_cast<int>(ended.code);
    if (!ended.consoleLine.empty()) showEndingLine(ShortText(ended.consoleLine));
  }
  presentConsole();
  installConsoleHost(nullptr);
  host.reset();
  return status;
}
