#include "screens/screen_player.h"

#include <string>

#include "display/ansi_interpreter.h"
#include "display/console.h"
#include "run/door_state.h"
#include "screens/screen_file.h"
#include "serial/fossil.h"
#include "serial/remote_text.h"

void playScreenFile(const ShortText& name) {
  const DoorState& state = doorState();
  auto file = openScreenFile(name);
  ScreenBytes bytes(*file);
  while (const auto byte = bytes.next()) {
    if (!state.localMode) fossilWriteChar(state.port, *byte);
    emulateChar(*byte);
    // The end test looks only at what follows: the byte in hand has already been passed on.
    if (!state.localMode && bytes.lineEndsHere()) waitOutputDrained(state.port);
  }
  file->close();
}

void placeCursor(std::uint16_t column, std::uint16_t row) {
  const DoorState& state = doorState();
  if (!state.localMode) {
    sendText(state.port,
             ShortText("\x1b[") + ShortText(std::to_string(row)) + ";" + ShortText(std::to_string(column)) + "H");
  }
  // The console's positions are bytes; anything wider lies outside the window anyway.
  if (column <= 255 && row <= 255) moveCursor(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
}

void emulateText(const ShortText& text) {
  for (std::size_t i = 0; i < text.size(); ++i) emulateChar(text[i]);
}
