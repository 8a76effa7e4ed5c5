// The numbered themes: the door's own probe says how many a run picks from; files numbered past
// it are never shown. Each counted theme's prompt file goes through the door's prompt reader and
// its lines through the interpreter on row 23, in the order the rotation draws them.
#include <strings.h>

#include <array>
#include <cstring>
#include <map>

#include "common/exit_code.h"
#include "display/console.h"
#include "run/program_directory.h"
#include "screens/prompt_rotator.h"
#include "screens/screen_player.h"
#include "toolkit/check_context.h"
#include "toolkit/screen_scan.h"

namespace {

constexpr int kPromptRow = 23;
constexpr int kMostThemes = 99;

std::string logoName(int n) { return "ansi/logo.a" + std::to_string(n); }
std::string promptName(int n) { return "ansi/prompt.a" + std::to_string(n); }

}  // namespace

ThemeFileName themeFileName(const std::string& name) {
  const char* const stems[] = {"logo.a", "prompt.a"};
  for (int kind = 0; kind < 2; ++kind) {
    const std::size_t length = std::strlen(stems[kind]);
    if (name.size() <= length || ::strncasecmp(name.c_str(), stems[kind], length) != 0) continue;
    const std::string digits = name.substr(length);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return {};
    // This test keeps std::stoi to one or two digits. digits[0] is there to read because names no
    // longer than the stem were passed over above.
    if (digits.size() > 2 || digits[0] == '0') return {kind, 0};
    return {kind, std::stoi(digits)};
  }
  return {};
}

namespace {

// The theme files on disk, whatever their case: by number, which of logo and prompt are there.
// Names the door never opens (a leading zero, three digits) are warned about on the way.
std::map<int, std::array<bool, 2>> themeFiles(CheckContext& context) {
  // The map is ordered by number, which checkThemeCount relies on to find the first and the last
  // theme past a gap.
  std::map<int, std::array<bool, 2>> numbers;
  const std::string ansi = context.door.nameOnDisk("ansi");
  for (const std::string& name : folderNames(context.door.directory() + ansi)) {
    const ThemeFileName theme = themeFileName(name);
    if (theme.kind < 0) continue;
    if (theme.number == 0) {
      context.findings.push_back({ansi + "/" + name, 0, Severity::Warning,
                                  "the door never opens this name: themes are numbered 1 to 99, with no leading "
                                  "zero, so it belongs to no theme"});
      continue;
    }
    // The first file of a number creates its pair with both halves false, so a half that is not on
    // disk stays false.
    numbers[theme.number][theme.kind] = true;
  }
  return numbers;
}

// Where the probe stopped: why theme `theme` is not a pair the door can open.
void themeNotShown(CheckContext& context, int theme, const std::array<bool, 2>& onDisk) {
  const std::string number = std::to_string(theme);
  if (!context.door.exists(logoName(theme))) {
    // With neither half on disk the themes simply end here, and there is nothing to warn about.
    if (!onDisk[0] && !onDisk[1]) return;
    const std::string why = whyNotOpened(context.door, logoName(theme));
    // A logo that is on disk but cannot be opened carries the finding itself. Otherwise only the
    // prompt file is there, so the finding goes on that.
    if (onDisk[0]) {
      context.add(logoName(theme), 0, Severity::Warning, "is " + why + ", so theme " + number + " is never shown");
    } else {
      context.add(promptName(theme), 0, Severity::Warning,
                  "theme " + number + " has no " + logoName(theme) + ", so it is never shown");
    }
    return;
  }
  // The logo is there, so the prompt file is what stopped the probe.
  const std::string why = whyNotOpened(context.door, promptName(theme));
  context.add(logoName(theme), 0, Severity::Warning,
              why == "missing"
                  ? "theme " + number + " has no " + promptName(theme) + ", so it is never shown"
                  : "theme " + number + "'s " + promptName(theme) + " is " + why + ", so it is never shown");
}

void checkPrompts(CheckContext& context, int theme, const Runs& runs) {
  const std::string name = promptName(theme);
  PromptTable table;
  try {
    table = loadPrompts(context.door.directory() + name);
  } catch (const RunEnded& ended) {
    // Only a bad count line is explained here; any other ending passes on to the context.reading
    // call in checkThemes.
    if (ended.code != ExitCode::BadNumber) throw;
    auto file = context.door.open(name);
    const bool lfOnly = file && countLineEnds(*file).lfOnly();
    context.ends(name, 1, Severity::Error,
                 lfOnly ? "the lines end with LF alone: the door ends a line at CR (CR LF), so the count line runs "
                          "on through the whole file (save it with CR LF line ends)"
                        : "the count line must be a number from 1 to 20",
                 ended.code, runs);
    return;
  }
  if (table.held < table.count) {
    const int empty = table.count - table.held;
    // The last line the file holds: the count line when it holds no prompt line at all.
    context.add(name, table.held + 1, Severity::Warning,
                "the file ends here, after " + std::to_string(table.held) + " of the " + std::to_string(table.count) +
                    " counted lines: " + std::to_string(empty) + (empty == 1 ? " turn shows" : " turns show") +
                    " nothing");
  }
  ScreenScan scan(context.door.nameOnDisk(name), ScreenScan::Watch::Row);
  // Each held line starts from a blank screen, so a finding belongs to that line alone; how the
  // lines mix on the row is left to checkRotation.
  for (int k = 1; k <= table.held; ++k) {
    DoorSandbox::blankScreen();
    scan.setLine(k + 1);
    scan.startRow(1, kPromptRow, "prompt line " + std::to_string(k));
    const ShortText& line = table.lines[static_cast<std::size_t>(k - 1)];
    for (std::size_t i = 0; i < line.size(); ++i) scan.feed(line[i]);
  }
  context.add(scan.finish());
  checkRotation(context, name, table);
}

}  // namespace

void checkThemeCount(CheckContext& context) {
  const int count = countThemes();
  // checkThemes loops up to this number, so this check has to come first. At 0 that loop does
  // nothing.
  context.themes = count;
  if (count == 0) {
    const bool logo = context.door.exists(logoName(1));
    const std::string missing = logo ? promptName(1) : logoName(1);
    context.ends(missing, 0, Severity::Error,
                 whyNotOpened(context.door, missing) + ", so there is no theme 1 (NO CONFIG FOUND!)", ExitCode::NoTheme,
                 Runs::all());
  }
  const auto files = themeFiles(context);
  // At count 0 the lack of theme 1 has been reported above, and at 99 there is no next number to
  // explain.
  if (count < kMostThemes && count > 0) {
    const auto at = files.find(count + 1);
    themeNotShown(context, count + 1, at == files.end() ? std::array<bool, 2>{} : at->second);
  }
  // One finding for every theme the gap hides.
  int first = 0, last = 0;
  for (const auto& [theme, kinds] : files) {
    // The theme right after the count is left to themeNotShown. With 3 themes counted, a lone
    // logo.a4 and files for 6 and 9, theme 4 gets its own finding and the one for the gap says
    // themes 6 to 9.
    if (theme <= count + 1) continue;
    if (first == 0) first = theme;
    last = theme;
  }
  if (first == 0) return;
  const std::string end = count == 0 ? "there is no theme 1" : "the themes end at theme " + std::to_string(count);
  const std::array<bool, 2>& kinds = files.at(first);
  const std::string name = kinds[0] ? logoName(first) : promptName(first);
  context.add(name, 0, Severity::Warning,
              first == last
                  ? "theme " + std::to_string(first) + " comes after a gap (" + end + "), so it is never shown"
                  : "themes " + std::to_string(first) + " to " + std::to_string(last) + " come after a gap (" + end +
                        "), so they are never shown");
}

void checkThemes(CheckContext& context) {
  for (int theme = 1; theme <= context.themes; ++theme) {
    // Taken afresh from context.presenting for each theme, then limited to the runs that pick this
    // one.
    Runs runs = context.presenting;
    runs.theme = theme;
    if (!context.reading(logoName(theme), runs, [&] { checkScreenFile(context, logoName(theme)); })) continue;
    context.reading(promptName(theme), runs, [&] { checkPrompts(context, theme, runs); });
  }
}
