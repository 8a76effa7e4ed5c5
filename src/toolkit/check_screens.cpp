// The shared screens in the order a run shows them, each drawn by the door's interpreter from a
// blank screen: the notice, the two overlays at the configured place, the goodbye, and the plain
// notice for callers without ANSI.
#include "display/console.h"
#include "run/door_state.h"
#include "screens/screen_file.h"
#include "toolkit/check_context.h"
#include "toolkit/screen_scan.h"

namespace {

constexpr std::uint8_t kEndOfText = 26;

// SAUCE, the record that art editors append after a 0x1A: the file's last 128 bytes.
bool hasSauce(const std::string& bytes) {
  return bytes.size() >= 128 && bytes.compare(bytes.size() - 128, 7, "SAUCE00") == 0;
}

int sauceWidth(const std::string& bytes) {
  if (!hasSauce(bytes)) return 0;
  const std::size_t at = bytes.size() - 128;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
  const int dataType = byte(94), fileType = byte(95);
  if (dataType != 1 || fileType > 2) return 0;  // character art: ASCII, ANSI, ANSI animation
  return byte(96) | (byte(97) << 8);
}

void checkOverlay(CheckContext& context, const std::string& name) {
  const std::string bytes = *context.door.read(name);
  DoorSandbox::blankScreen();
  MemoryFile file(bytes);
  ScreenScan scan(context.door.nameOnDisk(name), ScreenScan::Watch::Row);
  const DoorState& state = doorState();
  const int column = state.choiceColumn;
  for (int line = 1; line <= 2; ++line) {
    const int row = state.choiceRow + line - 1;
    const bool onScreen = column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
    if (context.configRead && !onScreen) {
      context.add(name, line, Severity::Warning,
                  "line " + std::to_string(line) + " falls outside the screen at column " + std::to_string(column) +
                      ", row " + std::to_string(row) + " (vorantis.cfg): it is drawn wherever the cursor is");
    }
    const bool watched = context.configRead && onScreen;
    scan.setLine(line);
    scan.startRow(watched ? column : 0, watched ? row : 0, "line " + std::to_string(line));
    ScreenBytes bytesOfLine(file, ScreenBytes::Ends::AtLineEnd);
    while (const auto byte = bytesOfLine.next()) scan.feed(*byte);
    if (line == 1) skipOverlayLineEnd(file);
  }
  std::string rest = bytes.substr(std::min(file.offset(), bytes.size()));
  rest = rest.substr(0, rest.find(static_cast<char>(kEndOfText)));
  if (rest.find_first_not_of("\r\n") != std::string::npos) {
    context.add(name, 3, Severity::Warning, "the file has more than two lines: the door draws only the first two");
  }
  context.add(scan.finish());
}

void checkPlainNotice(CheckContext& context) {
  const std::string name = "ansi/noansi.asc";
  const auto bytes = context.door.read(name);
  if (!bytes) {
    if (!context.configRead || doorState().ansiCheck) {
      context.add(name, 0, Severity::Note, "missing: callers without ANSI get the two built-in lines");
    }
    return;
  }
  ScreenScan scan(context.door.nameOnDisk(name), ScreenScan::Watch::Text);
  for (const char c : bytes->substr(0, bytes->find(static_cast<char>(kEndOfText)))) {
    scan.feed(static_cast<std::uint8_t>(c));
  }
  context.add(scan.finish());
}

void checkNeeded(CheckContext& context, const std::string& name, const std::string& when, bool overlay) {
  if (!context.door.exists(name)) {
    context.add(name, 0, Severity::Error, "missing: " + when + " ends with " + statusText(ExitCode::FileNotFound));
  } else if (overlay) {
    checkOverlay(context, name);
  } else {
    checkScreenFile(context, name);
  }
}

}  // namespace

void checkScreenFile(CheckContext& context, const std::string& name) {
  const std::string bytes = *context.door.read(name);
  const std::string shown = context.door.nameOnDisk(name);
  DoorSandbox::blankScreen();
  MemoryFile file(bytes);
  ScreenBytes screen(file);
  ScreenScan scan(shown, ScreenScan::Watch::Screen);
  while (const auto byte = screen.next()) scan.feed(*byte);
  std::vector<Finding> found = scan.finish();

  if (const int width = sauceWidth(bytes); width > kScreenColumns) {
    found.insert(found.begin(),
                 {shown, 0, Severity::Warning,
                  "SAUCE says the screen is drawn for " + std::to_string(width) + " columns: the door shows 80"});
  }
  // Whatever follows the 0x1A that ended the screen is never shown.
  const std::size_t end = file.offset();
  if (end + 1 < bytes.size()) {
    found.push_back({shown, scan.line(), Severity::Note,
                     hasSauce(bytes) ? "a 0x1A ends the screen here: the SAUCE record after it is never shown"
                                     : "a 0x1A ends the screen here: the " + std::to_string(bytes.size() - end - 1) +
                                           " bytes after it are never shown"});
  }
  context.add(std::move(found));
}

void checkScreens(CheckContext& context) {
  checkNeeded(context, "ansi/vorantis.ans", "every run", false);
  checkNeeded(context, "ansi/pos1.ans", "every run", true);
  checkNeeded(context, "ansi/pos2.ans", "a run in which the caller toggles the choice", true);
  checkNeeded(context, "ansi/goodbye.ans", "a run in which the caller logs off", false);
  checkPlainNotice(context);
}
