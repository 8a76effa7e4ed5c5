#include "screens/choice_overlay.h"

#include <cstdint>

#include "display/ansi_interpreter.h"
#include "run/door_state.h"
#include "screens/screen_file.h"
#include "screens/screen_player.h"
#include "serial/fossil.h"

namespace {

// One overlay line: bytes up to (not including) the next CR, 26 or the physical end, tested
// after each byte so that at least one is passed on.
void drawLine(InputFile& file) {
  const DoorState& state = doorState();
  ScreenBytes line(file, ScreenBytes::Ends::AtLineEnd);
  while (const auto byte = line.next()) {
    if (!state.localMode) fossilWriteChar(state.port, *byte);
    emulateChar(*byte);
  }
}

}  // namespace

void drawChoice(const ShortText& name) {
  const DoorState& state = doorState();
  auto file = openScreenFile(name);
  const std::uint16_t column = state.choiceColumn;
  const std::uint16_t row = state.choiceRow;

  placeCursor(column, row);
  drawLine(*file);
  // The line end is replaced by a cursor placement; whatever the two bytes are, they are dropped.
  skipOverlayLineEnd(*file);
  placeCursor(column, static_cast<std::uint16_t>(row + 1));
  drawLine(*file);
  if (!state.localMode) waitOutputDrained(state.port);
  file->close();
}
