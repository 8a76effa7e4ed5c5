// vorantis.cfg through the door's own reader: where a value is bad, the line it was read from. A
// missing file and a bad value are logged by the door before it ends, at level 3 (the level is 3
// until the file is read), so a log it cannot write ends those runs first.
#include "common/line_reader.h"
#include "run/config.h"
#include "run/door_state.h"
#include "toolkit/check_context.h"

namespace {
const char* const kConfig = "vorantis.cfg";

// The run's log line for the fault would end it with status 2 first.
void logMeetsItFirst(CheckContext& context) {
  if (context.logProblem.empty() || context.logReported) return;
  context.logReported = true;
  context.ends("vorantis.log", 0, Severity::Error,
               context.logProblem + ", so the door cannot log the fault in " + std::string(kConfig),
               ExitCode::LogUnavailable, Runs::all());
}

// The line the reader stopped on, by the same rule again: quoted, or "" with `over` set when the
// file ended before it.
std::string lineText(CheckContext& context, int line, bool& over) {
  over = true;
  auto again = context.door.open(kConfig);
  if (!again) return "\"\"";
  LineReader lines(*again);
  for (int n = 1; n < line; ++n) lines.readLine();
  over = lines.atEnd();
  return quotedText(lines.readLine().view());
}
}  // namespace

void checkConfig(CheckContext& context) {
  auto file = context.door.open(kConfig);
  if (!file) {
    logMeetsItFirst(context);
    context.ends(kConfig, 0, Severity::Error, whyNotOpened(context.door, kConfig), ExitCode::FileNotFound, Runs::all());
    return;
  }
  context.reading(kConfig, Runs::all(), [&] {
    LineReader reader(*file);
    try {
      readConfigValues(reader);
      context.configRead = true;
    } catch (const RunEnded& ended) {
      if (ended.code != ExitCode::BadNumber) throw;
      logMeetsItFirst(context);
      auto again = context.door.open(kConfig);
      if (again && countLineEnds(*again).lfOnly()) {
        context.ends(kConfig, 1, Severity::Error,
                     "the lines end with LF alone: the door ends a line at CR (CR LF), so it reads the file as one "
                     "line (save it with CR LF line ends)",
                     ended.code, Runs::all());
        return;
      }
      const int line = reader.lineNumber();
      bool over = false;
      const std::string text = lineText(context, line, over);
      context.ends(kConfig, line, Severity::Error,
                   over ? std::string("the file ends before its four values") : text + " is not a number from 0 to 255",
                   ended.code, Runs::all());
    }
  });
}
