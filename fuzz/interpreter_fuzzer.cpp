// Screen bytes through the local interpreter, in a window the first four bytes give: the cursor
// stays in the window, the window on the screen, the pending sequence within its limit and the
// colours within their range, after every byte; and the whole screen and state are those of the
// interpreter written out plainly (support/plain_interpreter.h) fed the same bytes.
#include "display/ansi_interpreter.h"
#include "display/console.h"
#include "display/console_writer.h"
#include "fuzz_support.h"
#include "support/fake_os.h"
#include "support/plain_difference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FakeOs fake;  // the bell's tone lasts a while: on this clock it costs nothing
  resetConsole();
  resetEmulator();
  PlainInterpreter plain;
  EmulatorState& door = emulatorState();
  door.parameter = door.workColumn = door.workRow = 0;  // left alone by the reset; they carry nothing
  if (size >= 4) {
    setWindow(data[0], data[1], data[2], data[3]);
    plain.setWindow(data[0], data[1], data[2], data[3]);
    data += 4;
    size -= 4;
  }
  const ConsoleScreen& screen = consoleScreen();
  const EmulatorState& state = emulatorState();
  for (std::size_t i = 0; i < size; ++i) {
    emulateChar(data[i]);
    plain.emulateChar(data[i]);
    require(plainDifference(plain).empty(), "the screen and state of the plain interpreter");
    require(1 <= screen.windowLeft && screen.windowLeft <= screen.windowRight && screen.windowRight <= kScreenColumns,
            "window columns on the screen");
    require(1 <= screen.windowTop && screen.windowTop <= screen.windowBottom && screen.windowBottom <= kScreenRows,
            "window rows on the screen");
    require(screen.windowLeft <= screen.cursorX && screen.cursorX <= screen.windowRight, "cursor column in the window");
    require(screen.windowTop <= screen.cursorY && screen.cursorY <= screen.windowBottom, "cursor row in the window");
    require(state.pendingSequence.size() <= 50, "pending sequence within 50 bytes");
    require(0 <= state.foreground && state.foreground <= 31 && 0 <= state.background && state.background <= 31,
            "colours 0-31");
  }
  return 0;
}
