/*
 * Prepares the surroundings of a door run: files in a temporary directory, the shared console and
 * door state, and events on the fake clock. The constructor resets the shared state and schedules
 * a break as a time limit. Tests then write files and schedule keys before run(), since the
 * callbacks belong to moments of the clock. The screen helpers read the shared console, so they
 * have to be called before the destructor blanks it.
 */
#include "support/door_fixture.h"

#include <filesystem>

#include "display/console.h"
#include "platform/signals.h"
#include "run/door_state.h"
#include "run/run_flow.h"

namespace {
// Far beyond any scenario: a run still waiting then is stopped rather than left to hang.
constexpr std::uint64_t kWatchdogMicros = 3600ull * 1000000ull;
}  // namespace

DoorFixture::DoorFixture() {
  fakeOs.program = dir.prefix() + "vorantis";
  resetConsole();
  resetDoorState();
  fakeOs.at(kWatchdogMicros, [] { requestBreak(); });
}

DoorFixture::~DoorFixture() {
  resetConsole();
  resetDoorState();
}

// remove_all takes whole directories as well, and a missing name is no error.
void DoorFixture::remove(const std::string& name) const { std::filesystem::remove_all(dir.path() / name); }

void DoorFixture::writeConfig(std::string_view column, std::string_view row, std::string_view ansiCheck,
                              std::string_view level) const {
  write("vorantis.cfg", "; test configuration\r\n" + std::string(column) + "\r\n" + std::string(row) + "\r\n" +
                            std::string(ansiCheck) + "\r\n" + std::string(level) + "\r\n");
}

void DoorFixture::writeMinimalDoor(int logLevel) const {
  writeConfig("6", "17", "yes", std::to_string(logLevel));
  write("ansi/logo.a1", "LOGO\r\n");
  write("ansi/prompt.a1", "1\r\nPROMPT\r\n");
  write("ansi/vorantis.ans", "NOTICE\r\n");
  write("ansi/pos1.ans", "[LOG ON]\r\n log off\r\n");
  write("ansi/pos2.ans", " log on \r\n[LOG OFF]\r\n");
  write("ansi/goodbye.ans", "\r\nGOODBYE\r\n");
}

void DoorFixture::copySampleDoor() const {
  const std::filesystem::path sample = std::filesystem::path(VORANTIS_SOURCE_DIR) / "door";
  // copy_file fails when the target exists, so this has to come before anything that writes
  // vorantis.cfg.
  std::filesystem::copy_file(sample / "vorantis.cfg", dir.path() / "vorantis.cfg");
  std::filesystem::copy(sample / "ansi", dir.path() / "ansi", std::filesystem::copy_options::recursive);
}

void DoorFixture::pressAt(std::uint64_t micros, std::uint8_t key) {
  // The key is captured by value because the callback outlives this call.
  fakeOs.at(micros, [key] { pressKey(key); });
}

void DoorFixture::pressExtendedAt(std::uint64_t micros, std::uint8_t scanCode) {
  fakeOs.at(micros, [scanCode] { pressExtendedKey(scanCode); });
}

void DoorFixture::breakAt(std::uint64_t micros) {
  fakeOs.at(micros, [] { requestBreak(); });
}

ExitCode DoorFixture::run(const std::vector<std::string>& arguments) { return runDoor(arguments); }

std::string DoorFixture::stamped(std::string_view message) {
  return "03/12/1996 09:05:07 \xFE " + std::string(message) + "\r\n";
}

std::string DoorFixture::screenRow(int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    text.push_back(static_cast<char>(consoleScreen().at(column, row).ch));
  }
  // A row of blanks gives npos, and npos + 1 wraps to 0, so the whole text is erased. With "AB" in
  // the first two columns the result is 1 + 1 = 2, and both letters stay.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string DoorFixture::screenText() {
  std::string text;
  for (int row = 1; row <= kScreenRows; ++row) text += screenRow(row) + (row < kScreenRows ? "\n" : "");
  return text;
}
