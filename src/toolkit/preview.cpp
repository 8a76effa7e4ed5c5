#include "toolkit/preview.h"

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

// The theme's logo from a blank screen, then prompt line `k` (1-based) at column 1, row 23.
void drawTheme(int theme, const PromptTable& prompts, int k) {
  DoorSandbox::blankScreen();
  playScreenFile(ShortText("ansi/logo.a") + ShortText(std::to_string(theme)));
  placeCursor(1, kPromptRow);
  emulateText(prompts.lines[static_cast<std::size_t>(k - 1)]);
}

void drawThemes(const DoorSandbox& door, std::vector<PreviewScreen>& screens) {
  const int count = countThemes();
  for (int theme = 1; theme <= count; ++theme) {
    const std::string number = std::to_string(theme);
    const std::vector<std::string> files{door.nameOnDisk("ansi/logo.a" + number),
                                         door.nameOnDisk("ansi/prompt.a" + number)};
    PromptTable prompts;
    try {
      prompts = loadPrompts(door.directory() + "ansi/prompt.a" + number);
    } catch (const RunEnded& ended) {
      screens.push_back(screenOf("theme-" + number, theme, files, "theme " + number));
      screens.back().failure = failureText(ended);
      continue;
    }
    for (int k = 1; k <= prompts.count; ++k) {
      PreviewScreen screen =
          screenOf("theme-" + number + "-prompt-" + std::to_string(k), theme, files,
                   "theme " + number + ", prompt line " + std::to_string(k) + " of " + std::to_string(prompts.count));
      screen.promptLine = k + 1;
      try {
        drawTheme(theme, prompts, k);
        screen.dump = dumpConsole();
      } catch (const RunEnded& ended) {
        screen.failure = failureText(ended);
      }
      screens.push_back(std::move(screen));
    }
  }
}

void drawChoices(const DoorSandbox& door, std::vector<PreviewScreen>& screens) {
  const std::vector<std::string> notice{door.nameOnDisk("ansi/vorantis.ans")};
  PreviewScreen logOn = screenOf("choice-logon", 0, notice, "the notice, log on selected");
  PreviewScreen logOff = screenOf("choice-logoff", 0, notice, "the notice, log off selected");
  PreviewScreen goodbye = screenOf("goodbye", 0, {door.nameOnDisk("ansi/goodbye.ans")}, "after log off");
  logOn.files.push_back(door.nameOnDisk("ansi/pos1.ans"));
  logOff.files.push_back(door.nameOnDisk("ansi/pos2.ans"));
  for (PreviewScreen* screen : {&logOn, &logOff}) {
    try {
      loadConfig();
      if (countThemes() == 0) endRun(ExitCode::NoTheme, "NO CONFIG FOUND!");
      drawTheme(1, loadPrompts(door.directory() + "ansi/prompt.a1"), 1);
      placeCursor(1, 1);
      playScreenFile("ansi/vorantis.ans");
      drawChoice(screen == &logOn ? "ansi/pos1.ans" : "ansi/pos2.ans");
      screen->dump = dumpConsole();
    } catch (const RunEnded& ended) {
      screen->failure = failureText(ended);
    }
  }
  if (logOff.failure.empty()) {
    try {
      playScreenFile("ansi/goodbye.ans");
      goodbye.dump = dumpConsole();
    } catch (const RunEnded& ended) {
      goodbye.failure = failureText(ended);
    }
  } else {
    goodbye.failure = logOff.failure;
  }
  screens.push_back(std::move(logOn));
  screens.push_back(std::move(logOff));
  screens.push_back(std::move(goodbye));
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
  drawThemes(door, screens);
  drawChoices(door, screens);
  drawPlainNotice(door, screens);
  return screens;
}
