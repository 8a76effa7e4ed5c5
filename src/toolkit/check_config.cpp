// vorantis.cfg through the door's own reader: where a value is bad, the line it was read from.
#include "common/line_reader.h"
#include "run/config.h"
#include "run/door_state.h"
#include "toolkit/check_context.h"

namespace {
const char* const kConfig = "vorantis.cfg";
}  // namespace

void checkConfig(CheckContext& context) {
  const auto bytes = context.door.read(kConfig);
  if (!bytes) {
    context.add(kConfig, 0, Severity::Error, "missing: the door ends with " + statusText(ExitCode::FileNotFound));
    return;
  }
  MemoryFile file(*bytes);
  LineReader reader(file);
  try {
    readConfigValues(reader);
    context.configRead = true;
    return;
  } catch (const RunEnded& ended) {
    const int line = reader.lineNumber();
    // The line again, by the same rule, to quote it.
    MemoryFile again(*bytes);
    LineReader lines(again);
    for (int n = 1; n < line; ++n) lines.readLine();
    const bool over = lines.atEnd();
    const ShortText text = lines.readLine();
    const std::string status = ": the door ends with " + statusText(ended.code);
    if (over) {
      context.add(kConfig, line, Severity::Error, "the file ends before its four values" + status);
    } else {
      context.add(kConfig, line, Severity::Error, quotedText(text.view()) + " is not a number from 0 to 255" + status);
    }
  }
}
