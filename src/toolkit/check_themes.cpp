// The numbered themes: the door's own probe says how many a run picks from; files numbered past
// it are never shown. Each counted theme's prompt file goes through the door's prompt reader and
// its lines through the interpreter on row 23.
#include <strings.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "common/exit_code.h"
#include "display/console.h"
#include "run/program_directory.h"
#include "screens/prompt_rotator.h"
#include "toolkit/check_context.h"
#include "toolkit/screen_scan.h"

namespace {

constexpr int kPromptRow = 23;

std::string logoName(int n) { return "ansi/logo.a" + std::to_string(n); }
std::string promptName(int n) { return "ansi/prompt.a" + std::to_string(n); }

// The theme numbers that name a logo or prompt file on disk, whatever their case (1 to 99, as the
// door writes them: no leading zero).
std::set<int> numberedFiles(CheckContext& context) {
  std::set<int> numbers;
  std::error_code error;
  const std::string ansi = context.door.directory() + context.door.nameOnDisk("ansi");
  for (const auto& entry : std::filesystem::directory_iterator(ansi, error)) {
    const std::string name = entry.path().filename().string();
    for (const char* stem : {"logo.a", "prompt.a"}) {
      const std::size_t length = std::strlen(stem);
      if (name.size() <= length || ::strncasecmp(name.c_str(), stem, length) != 0) continue;
      const std::string digits = name.substr(length);
      if (digits.size() > 2 || digits[0] == '0' || digits.find_first_not_of("0123456789") != std::string::npos)
        continue;
      numbers.insert(std::stoi(digits));
    }
  }
  return numbers;
}

void checkPrompts(CheckContext& context, int theme) {
  const std::string name = promptName(theme);
  PromptTable table;
  try {
    table = loadPrompts(context.door.directory() + name);
  } catch (const RunEnded& ended) {
    if (ended.code != ExitCode::BadNumber) throw;
    context.add(name, 1, Severity::Error,
                "the count line must be a number from 1 to 20: a run of theme " + std::to_string(theme) +
                    " ends with " + statusText(ended.code));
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
  for (int k = 1; k <= table.held; ++k) {
    DoorSandbox::blankScreen();
    scan.setLine(k + 1);
    scan.startRow(1, kPromptRow, "prompt line " + std::to_string(k));
    const ShortText& line = table.lines[static_cast<std::size_t>(k - 1)];
    for (std::size_t i = 0; i < line.size(); ++i) scan.feed(line[i]);
  }
  context.add(scan.finish());
}

}  // namespace

void checkThemes(CheckContext& context) {
  const int count = countThemes();
  if (count == 0) {
    const std::string missing = context.door.exists(logoName(1)) ? promptName(1) : logoName(1);
    context.add(
        missing, 0, Severity::Error,
        "missing, so there is no theme 1: the door ends with " + statusText(ExitCode::NoTheme) + " (NO CONFIG FOUND!)");
  }
  for (int theme = 1; theme <= count; ++theme) {
    checkScreenFile(context, logoName(theme));
    checkPrompts(context, theme);
  }
  for (const int theme : numberedFiles(context)) {
    if (theme <= count || !context.door.exists(logoName(theme))) continue;
    const std::string number = std::to_string(theme);
    if (!context.door.exists(promptName(theme))) {
      if (theme > 1) {
        context.add(logoName(theme), 0, Severity::Warning,
                    "theme " + number + " has no " + promptName(theme) + ", so it is never shown");
      }
    } else {
      const std::string end = count == 0 ? "there is no theme 1" : "the themes end at theme " + std::to_string(count);
      context.add(logoName(theme), 0, Severity::Warning,
                  "theme " + number + " comes after a gap (" + end + "), so it is never shown");
    }
  }
}
