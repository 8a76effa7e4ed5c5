// vorantis.cfg through the configuration reader: a file either gives a level of 1, 2 or 3 and a
// column that is its first value line, with nothing logged, or ends the run with 15 and exactly
// the one documented log line. The run never ends any other way.
#include <string>

#include "common/exit_code.h"
#include "common/line_reader.h"
#include "common/number_rule.h"
#include "fuzz_support.h"
#include "run/config.h"
#include "run/door_state.h"
#include "support/fake_os.h"

namespace {

// The first line that holds no ';', by the line rule.
ShortText firstValueLine(const std::string& path) {
  auto file = os().openForReading(path);
  LineReader reader(*file);
  for (;;) {
    const ShortText line = reader.readLine();
    if (line.view().find(';') == std::string_view::npos) return line;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FakeOs fake;
  fake.program = "/fuzz/vorantis";
  fake.memoryFiles["/fuzz/vorantis.cfg"] = std::string(bytesOf(data, size));
  fake.memoryFiles["/fuzz/vorantis.log"] = "";
  resetDoorState();
  try {
    loadConfig();
  } catch (const RunEnded& ended) {
    require(ended.code == ExitCode::BadNumber, "only a bad number ends the run");
    require(
        fake.memoryFiles["/fuzz/vorantis.log"] == "03/12/1996 09:05:07 \xFE ERROR iN FILE ( /fuzz/vorantis.cfg )\r\n",
        "one ERROR iN FILE line");
    return 0;
  }
  const DoorState& state = doorState();
  require(state.logLevel >= 1 && state.logLevel <= 3, "level 1, 2 or 3");
  require(fake.memoryFiles["/fuzz/vorantis.log"].empty(), "nothing logged");
  require(parseNumber(firstValueLine("/fuzz/vorantis.cfg").view()) == state.choiceColumn,
          "the column is the first value line");
  return 0;
}
