// A prompt file through the prompt rotator (a local run, a key already waiting), and its lines
// through the line rule and the number rule:
// - the rotator shows a count line of 1 to 20 and returns, or ends the run with 15 and the one
//   documented log line; the cursor stays on the screen;
// - a line holds at most 255 bytes and no CR, nothing but empty lines follows a byte 26, and the
//   lines never hold more bytes than the file;
// - a number stays the number with a blank before it and is none with a blank after it.
#include <string>

#include "common/exit_code.h"
#include "common/line_reader.h"
#include "common/number_rule.h"
#include "display/console.h"
#include "display/console_writer.h"
#include "fuzz_support.h"
#include "run/door_state.h"
#include "screens/prompt_rotator.h"
#include "support/fake_os.h"

namespace {

const std::string kPath = "/fuzz/ansi/prompt.a1";

void checkNumberRule(const ShortText& line) {
  const auto value = parseNumber(line.view());
  if (!value || line.size() >= 255) return;
  require(parseNumber(" " + line.str()) == value, "a blank before a number changes nothing");
  require(!parseNumber(line.str() + " "), "a blank after a number makes it none");
}

void checkLineRule(std::size_t size) {
  auto file = os().openForReading(kPath);
  LineReader reader(*file);
  std::size_t total = 0;
  bool ended = false;
  while (!reader.atEnd()) {
    const ShortText line = reader.readLine();
    require(line.view().find('\r') == std::string_view::npos, "no CR inside a line");
    if (line.view().find('\x1a') != std::string_view::npos) ended = true;
    total += line.size();
    require(total <= size, "lines never hold more than the file");
    checkNumberRule(line);
  }
  require(!ended, "a byte 26 ends the text");
  for (int i = 0; i < 3; ++i) require(reader.readLine().empty(), "only empty lines after the end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FakeOs fake;
  fake.program = "/fuzz/vorantis";
  fake.memoryFiles[kPath] = std::string(bytesOf(data, size));
  fake.memoryFiles["/fuzz/vorantis.log"] = "";
  checkLineRule(size);

  resetConsole();
  resetEmulator();
  resetDoorState();
  DoorState& state = doorState();
  state.localMode = true;
  state.themeSuffix = "1";
  pressKey('x');
  auto file = os().openForReading(kPath);
  LineReader reader(*file);
  const auto count = parseNumber(reader.readLine().view());
  const bool good = count && *count >= 1 && *count <= 20;
  try {
    rotatePrompts();
    require(good, "a count of 1 to 20 is shown");
  } catch (const RunEnded& ended) {
    require(!good && ended.code == ExitCode::BadNumber, "a bad count ends with 15");
    require(fake.memoryFiles["/fuzz/vorantis.log"] == "03/12/1996 09:05:07 \xFE ERROR IN FILE ( " + kPath + " )\r\n",
            "one ERROR IN FILE line");
  }
  const ConsoleScreen& screen = consoleScreen();
  require(
      1 <= screen.cursorX && screen.cursorX <= kScreenColumns && 1 <= screen.cursorY && screen.cursorY <= kScreenRows,
      "the cursor on the screen");
  return 0;
}
