#include "screens/no_ansi_notice.h"

#include <string>

#include "common/line_reader.h"
#include "display/console.h"
#include "platform/os_services.h"
#include "run/door_state.h"
#include "run/program_directory.h"
#include "serial/fossil.h"
#include "serial/remote_text.h"

void showNoAnsiNotice() {
  const std::uint16_t port = doorState().port;
  auto file = os().openForReading(programDirectory() + "ansi/noansi.asc");
  if (file) {
    LineReader reader(*file);
    // The end is tested after each line, so at least one line (perhaps empty) is sent.
    do {
      const ShortText line = reader.readLine();
      sendLine(port, line);
      putLine(line);
    } while (!reader.atEnd());
    file->close();
  } else {
    // The local copy keeps its own spelling: operators know this line as it stands.
    sendLine(port, kNoAnsiCallerLine);
    putLine("YOU NEED AT LEAST ANSI-EMULTATION TO ACCESS THIS BOARD.");
    sendLine(port, kNoAnsiClickLine);
    putLine(kNoAnsiClickLine);
  }
  // Let the notice reach the caller before the line drops (ends at once without carrier).
  waitOutputDrained(port);
  fossilSetDtr(port, 0);
}
