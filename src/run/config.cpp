/*
 * Takes four settings in fixed order through one LineReader, each from the next line without a
 * ';', and ends the run on a missing file or a bad number.
 */
#include "run/config.h"

#include <string>

#include "common/exit_code.h"
#include "common/number_rule.h"
#include "platform/os_services.h"
#include "run/activity_log.h"
#include "run/door_state.h"
#include "run/program_directory.h"

namespace {
const char* const kFileName = "vorantis.cfg";
}  // namespace

ShortText readConfigLine(LineReader& reader) {
  for (;;) {
    const ShortText line = reader.readLine();
    // Past the end every line is empty, which holds no ';', so this always ends.
    if (line.view().find(';') == std::string_view::npos) return line;
  }
}

std::uint8_t readConfigNumber(LineReader& reader) {
  const auto value = parseNumber(readConfigLine(reader).view());
  if (!value || *value < 0 || *value > 255) {
    logEvent(ShortText("ERROR iN FILE ( ") + ShortText(programDirectory() + kFileName) + " )");
    endRun(ExitCode::BadNumber);
  }
  return static_cast<std::uint8_t>(*value);
}

void loadConfig() {
  const std::string path = programDirectory() + kFileName;
  auto file = os().openForReading(path);
  if (!file) {
    logEvent(ShortText("FILENAME (") + ShortText(path) + " ) WAS NOT FOUND!");
    endRun(ExitCode::FileNotFound);
  }
  LineReader reader(*file);
  readConfigValues(reader);
  file->close();
}

void readConfigValues(LineReader& reader) {
  DoorState& state = doorState();
  state.choiceColumn = readConfigNumber(reader);
  state.choiceRow = readConfigNumber(reader);
  const ShortText ansiCheck = readConfigLine(reader);
  // Kept in a local until the last read has succeeded, so a bad number is still logged at the
  // level in force before.
  const std::uint8_t level = readConfigNumber(reader);
  // Just these three spellings turn the check off; "nO" or an empty line leaves it on.
  state.ansiCheck = !(ansiCheck == "NO" || ansiCheck == "no" || ansiCheck == "No");
  // 0 and 4 to 255 pass the range check but become 3, so they log everything.
  state.logLevel = (level == 1 || level == 2) ? level : 3;
}
