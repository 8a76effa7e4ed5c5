// The shared screens in the order a run shows them, each drawn by the door's interpreter from a
// blank screen: the plain notice for callers without ANSI (before any screen), then the notice,
// the two overlays at the configured place and the goodbye.
#include <sys/stat.h>


#include "common/line_reader.h"
#include "display/console.h"
#include "platform/file_names.h"
#include "run/door_state.h"
#include "screens/screen_file.h"
#include "toolkit/check_context.h"
#include "toolkit/sauce.h"
#include "toolkit/screen_scan.h"

namespace {

// The byte 0x1A ends a text even when more of the file follows, so the loops here stop at it as
// they do at a negative byte.
constexpr int kEndOfText = 26;


// The name goes through findFileName because the file may be on disk in another letter case. A
// failed stat gives 0, and with 0 checkScreenFile reports no bytes after the end of the screen.
std::uintmax_t sizeOf(const DoorSandbox& door, const std::string& name) {
  struct stat info {};
  return ::stat(findFileName(door.directory() + name).c_str(), &info) == 0 ? static_cast<std::uintmax_t>(info.st_size)
                                                                           : 0;
}

const char* const kLfOnly =
    "the lines end with LF alone: the door moves down a row at LF without going back to column 1, so each line "
    "starts where the one before it ended (save it with CR LF line ends)";

// Opens the file anew for the count, so the reading position of the stream the caller scans is
// left alone. A file that cannot be opened gives false.
bool lfOnly(CheckContext& context, const std::string& name) {
  auto file = context.door.open(name);
  return file && countLineEnds(*file).lfOnly();
}

void checkOverlay(CheckContext& context, const std::string& name) {
  auto opened = context.door.open(name);
  if (!opened) return;
  DoorSandbox::blankScreen();
  CountingFile file(*opened);
  ScreenScan scan(context.door.nameOnDisk(name), ScreenScan::Watch::Row);
  if (lfOnly(context, name)) {
    context.add(name, 1, Severity::Warning,
                "the lines end with LF alone: the door ends an overlay line at CR, so it draws the whole file as "
                "its first line (save it with CR LF line ends)");
  }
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
    // Without a configuration that was read, the place in the door's state cannot be relied on.
    // The line is then still drawn, but startRow gets 0 for both column and row, as it does for a
    // place off the screen.
    const bool watched = context.configRead && onScreen;
    scan.setLine(line);
    scan.startRow(watched ? column : 0, watched ? row : 0, "line " + std::to_string(line));
    ScreenBytes bytesOfLine(file, ScreenBytes::Ends::AtLineEnd);
    while (const auto byte = bytesOfLine.next()) scan.feed(*byte);
    if (line == 1) skipOverlayLineEnd(file);
  }
  bool more = false;
  // Empty line ends after the second line do not count as a third: it takes a byte other than CR
  // or LF before the 0x1A.
  for (int byte = file.get(); byte >= 0 && byte != kEndOfText && !more; byte = file.get())
    more = byte != '\r' && byte != '\n';
  if (more) {
    context.add(name, 3, Severity::Warning, "the file has more than two lines: the door draws only the first two");
  }
  context.add(scan.finish());
}

void checkNeeded(CheckContext& context, const std::string& name, const Runs& runs, bool overlay) {
  if (!context.door.exists(name)) {
    context.ends(name, 0, Severity::Error, whyNotOpened(context.door, name), ExitCode::FileNotFound, runs);
    return;
  }
  context.reading(name, runs, [&] {
    if (overlay) {
      checkOverlay(context, name);
    } else {
      checkScreenFile(context, name);
    }
  });
}

}  // namespace

void checkPlainNotice(CheckContext& context) {
  const std::string name = "ansi/noansi.asc";
  const bool shown = !context.configRead || doorState().ansiCheck;
  Runs runs = Runs::remoteOnly();
  runs.ansiCallers = false;
  // checkScreens and checkThemes start from context.presenting, so this check has to run before
  // them. The change is made before the file is opened because callers without ANSI are let go
  // whether the file is there or not.
  if (shown) {
    // Such a caller is shown the notice and let go: none of the screens after it.
    context.presenting.plainCallers = false;
  }
  auto file = context.door.open(name);
  if (!file) {
    if (shown) context.add(name, 0, Severity::Note, "missing: callers without ANSI get the two built-in lines");
    return;
  }
  ScreenScan scan(context.door.nameOnDisk(name), ScreenScan::Watch::Text);
  if (!context.reading(name, shown ? runs : Runs{false, false, false}, [&] {
        for (int byte = file->get(); byte >= 0 && byte != kEndOfText; byte = file->get())
          scan.feed(static_cast<std::uint8_t>(byte));
      }))
    return;
  if (lfOnly(context, name)) {
    context.add(name, 1, Severity::Warning,
                "the lines end with LF alone: the door ends a line at CR, so it sends the whole file as one line");
  }
  context.add(scan.finish());
}

// What is drawn over a screen once it is shown, where a scroll moves the art from under it.
std::string coveredBy(const CheckContext& context, const std::string& name) {
  if (name == "ansi/vorantis.ans" && context.configRead)
    return "the overlay at row " + std::to_string(doorState().choiceRow);
  // rfind from position 0 can match only at the start of the name, so this tests for a prefix:
  // ansi/logo.a7 and ansi/logo.a12 both match.
  if (name.rfind("ansi/logo.a", 0) == 0) return "the prompt lines on row 23";
  return "";
}

void checkScreenFile(CheckContext& context, const std::string& name) {
  auto opened = context.door.open(name);
  if (!opened) return;
  const std::string shown = context.door.nameOnDisk(name);
  const bool lineFeedsOnly = lfOnly(context, name);
  const std::uintmax_t size = sizeOf(context.door, name);
  const SauceRecord sauce = readSauce(findFileName(context.door.directory() + name));
  DoorSandbox::blankScreen();
  CountingFile file(*opened);
  ScreenBytes screen(file);
  ScreenScan scan(shown, ScreenScan::Watch::Screen);
  if (name.rfind("ansi/logo.a", 0) == 0) {
    scan.startsElsewhere("wherever the cursor is when the door starts (a caller's: where the door's start-up texts "
                         "leave it, after a line end and \"detecting ansi... found.\" when the ANSI check is on)",
                         true);
  } else if (name == "ansi/goodbye.ans") {
    scan.startsElsewhere("where the overlay's second line leaves the cursor", true);
  }
  // A SAUCE record the door would draw (no 0x1A before it) is one finding, not its bytes' own.
  bool drawsSauce = false;
  while (const auto byte = screen.next()) {
    // taken() includes the byte just read. With a record that starts at offset 4000, the byte at
    // 3999 is still fed (4000 taken) and the next one stops the loop (4001 taken).
    if (sauce.present && file.taken() > sauce.start) {
      drawsSauce = true;
      break;
    }
    scan.feed(*byte);
  }
  std::vector<Finding> found = scan.finish(coveredBy(context, name), sauce.width >= kScreenColumns);
  // The filter goes by the wording of the scan's finding, so "wider than 80" has to stay in that
  // message for the finding to be dropped.
  if (lineFeedsOnly) {
    // The staircase is the fault; the rows it pushes past column 80 follow from it.
    std::erase_if(found, [](const Finding& f) { return f.message.find("wider than 80") != std::string::npos; });
    found.insert(found.begin(), {shown, 1, Severity::Warning, kLfOnly});
  }
  if (sauce.width > kScreenColumns) {
    found.insert(found.begin(),
                 {shown, 0, Severity::Warning,
                  "SAUCE says the screen is drawn for " + std::to_string(sauce.width) + " columns: the door shows 80"});
  }
  if (sauce.iceColours && scan.blinkLine() > 0) {
    found.push_back({shown, scan.blinkLine(), Severity::Warning,
                     "SAUCE asks for iCE colours (blink meant as a bright background), and blink is used here: the "
                     "door has no iCE colours, so its screen shows blinking text on the dark colours instead"});
  }
  // A record that is drawn rules out the note about bytes after a 0x1A. For that note, a size of
  // 5000 with 4000 taken gives 999 bytes: the 0x1A itself is left out.
  if (drawsSauce) {
    found.push_back({shown, scan.line(), Severity::Warning,
                     "the SAUCE record at the end of the file has no 0x1A before it, so the door draws its " +
                         std::to_string(size - sauce.start) + " bytes as text after the art: " +
                         quotedText("SAUCE00" + sauce.title) + " and binary fields (put a 0x1A before the record)"});
  } else if (const std::size_t end = file.taken(); end + 1 < size) {
    // Whatever follows the 0x1A that ended the screen is never shown.
    found.push_back({shown, scan.line(), Severity::Note,
                     sauce.present ? "a 0x1A ends the screen here: the SAUCE record after it is never shown"
                                   : "a 0x1A ends the screen here: the " + std::to_string(size - end - 1) +
                                         " bytes after it are never shown"});
  }
  context.add(std::move(found));
}

void checkScreens(CheckContext& context) {
  // A copy, so the choices set below stay out of context.presenting. The order matters: pos1.ans
  // is checked before the choice is narrowed, then pos2.ans counts for runs that toggle and
  // goodbye.ans for runs with LogsOff.
  Runs runs = context.presenting;
  checkNeeded(context, "ansi/vorantis.ans", runs, false);
  checkNeeded(context, "ansi/pos1.ans", runs, true);
  runs.choice = Runs::Choice::Toggles;  // the overlay that toggling draws
  checkNeeded(context, "ansi/pos2.ans", runs, true);
  runs.choice = Runs::Choice::LogsOff;
  checkNeeded(context, "ansi/goodbye.ans", runs, false);
}
