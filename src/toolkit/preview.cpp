#include "toolkit/preview.h"

#include <functional>

#include "common/line_reader.h"
#include "display/console.h"
#include "platform/os_services.h"
#include "run/config.h"
#include "run/door_state.h"
#include "run/program_directory.h"
#include "screens/choice_overlay.h"
#include "screens/no_ansi_notice.h"
#include "screens/prompt_rotator.h"
#include "screens/screen_player.h"
#include "toolkit/door_sandbox.h"

namespace {

constexpr std::uint16_t kPromptRow = 23;

PreviewScreen screenOf(std::string name, int theme, std::vector<std::string> files, std::string caption) {
  PreviewScreen screen;
  screen.name = std::move(name);
  screen.theme = theme;
  screen.files = std::move(files);
  screen.caption = std::move(caption);
  return screen;
}

std::string failureText(const RunEnded& ended) {
  std::string text = "not drawn: the door ends with " + statusText(ended.code);
  if (!ended.consoleLine.empty()) text += " (" + ended.consoleLine + ")";
  return text;
}

// One prompt line as the rotation draws it: the cursor to column 1 of row 23, the line through
// the interpreter, over whatever the line before it left there.
void drawPromptLine(const PromptTable& prompts, int k) {
  placeCursor(1, kPromptRow);
  emulateText(prompts.lines[static_cast<std::size_t>(k - 1)]);
}

// The theme's logo from a blank screen, played once; then one whole turn of the rotation, and
// each line again as a caller sees it on every later turn, over the line before it.
void drawTheme(const DoorSandbox& door, int theme, std::vector<PreviewScreen>& screens) {
  const std::string number = std::to_string(theme);
  const std::vector<std::string> files{door.nameOnDisk("ansi/logo.a" + number),
                                       door.nameOnDisk("ansi/prompt.a" + number)};
  PromptTable prompts;
  try {
    prompts = loadPrompts(door.directory() + "ansi/prompt.a" + number);
  } catch (const RunEnded& ended) {
    screens.push_back(screenOf("theme-" + number, theme, files, "theme " + number));
    screens.back().failure = failureText(ended);
    return;
  }
  std::string failure;
  try {
    DoorSandbox::blankScreen();
    playScreenFile(ShortText("ansi/logo.a") + ShortText(number));
    for (int k = 1; k <= prompts.count; ++k) drawPromptLine(prompts, k);
  } catch (const RunEnded& ended) {
    failure = failureText(ended);
  }
  for (int k = 1; k <= prompts.count; ++k) {
    PreviewScreen screen =
        screenOf("theme-" + number + "-prompt-" + std::to_string(k), theme, files,
                 "theme " + number + ", prompt line " + std::to_string(k) + " of " + std::to_string(prompts.count));
    screen.promptLine = k + 1;
    screen.failure = failure;
    if (failure.empty()) {
      drawPromptLine(prompts, k);
      screen.dump = dumpConsole();
    }
    screens.push_back(std::move(screen));
  }
}

// The choice as a run shows it once the rotation of theme 1 has ended, on what the rotation left
// (no logo is played again): the notice from column 1, row 1, pos1.ans at the configured place;
// then pos2.ans over it, as after the caller's first toggle; then the goodbye over that.
std::vector<PreviewScreen> drawChoices(const DoorSandbox& door, const std::string& failure) {
  const std::vector<std::string> notice{door.nameOnDisk("ansi/vorantis.ans")};
  std::vector<PreviewScreen> screens{screenOf("choice-logon", 0, notice, "the notice, log on selected"),
                                     screenOf("choice-logoff", 0, notice, "the notice, log off selected"),
                                     screenOf("goodbye", 0, {door.nameOnDisk("ansi/goodbye.ans")}, "after log off")};
  screens[0].files.push_back(door.nameOnDisk("ansi/pos1.ans"));
  screens[1].files.push_back(door.nameOnDisk("ansi/pos2.ans"));
  std::string ended = failure;
  const auto step = [&](PreviewScreen& screen, const std::function<void()>& draw) {
    if (ended.empty()) {
      try {
        draw();
        screen.dump = dumpConsole();
      } catch (const RunEnded& run) {
        ended = failureText(run);
      }
    }
    screen.failure = ended;
  };
  step(screens[0], [] {
    placeCursor(1, 1);
    playScreenFile("ansi/vorantis.ans");
    drawChoice("ansi/pos1.ans");
  });
  step(screens[1], [] { drawChoice("ansi/pos2.ans"); });
  step(screens[2], [] { playScreenFile("ansi/goodbye.ans"); });
  return screens;
}

// The plain notice goes to the caller raw, one line a row: no interpreter.
void drawPlainNotice(const DoorSandbox& door, std::vector<PreviewScreen>& screens) {
  PreviewScreen screen = screenOf("noansi", 0, {door.nameOnDisk("ansi/noansi.asc")}, "a caller without ANSI");
  DoorSandbox::blankScreen();
  auto file = os().openForReading(door.directory() + "ansi/noansi.asc");
  if (file) {
    LineReader reader(*file);
    do {
      putLine(reader.readLine());
    } while (!reader.atEnd());
    file->close();
  } else {
    screen.caption += " (the built-in lines)";
    putLine(kNoAnsiCallerLine);
    putLine(kNoAnsiClickLine);
  }
  screen.dump = dumpConsole();
  screens.push_back(std::move(screen));
}

}  // namespace

ScreenDump dumpConsole() {
  ScreenDump dump;
  const ConsoleScreen& screen = consoleScreen();
  for (std::size_t i = 0; i < screen.cells.size(); ++i) {
    dump[2 * i] = screen.cells[i].ch;
    dump[2 * i + 1] = screen.cells[i].attribute;
  }
  return dump;
}

std::vector<PreviewScreen> drawPreview(const std::string& directory) {
  DoorSandbox door(directory);
  std::vector<PreviewScreen> screens;
  std::string configFailure;
  try {
    loadConfig();
  } catch (const RunEnded& ended) {
    configFailure = failureText(ended);
  }
  const int count = countThemes();
  std::vector<PreviewScreen> choices;
  if (count == 0) choices = drawChoices(door, "not drawn: the door ends with status 1 (NO CONFIG FOUND!)");
  for (int theme = 1; theme <= count; ++theme) {
    drawTheme(door, theme, screens);
    if (theme == 1) {
      const bool drawn = !screens.empty() && screens.back().failure.empty();
      choices = drawChoices(door, !configFailure.empty() ? configFailure
                                  : drawn                ? std::string()
                                                         : screens.back().failure);
    }
  }
  for (PreviewScreen& screen : choices) screens.push_back(std::move(screen));
  drawPlainNotice(door, screens);
  return screens;
}
