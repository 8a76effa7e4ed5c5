#include "toolkit/preview.h"

#include <algorithm>
#include <functional>
#include <map>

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
#include "toolkit/caller_line.h"
#include "toolkit/door_sandbox.h"
#include "toolkit/sauce.h"

namespace {

// The run's two ends: the door's line to a remote caller and the caller's terminals on it.
struct Callers {
  CallerEnd& end;
  CallerLine& line;
  // A caller who has just connected, before the door's first screen.
  void reset() { end.reset(); }
  // The callers' screens now, once the door's drains have sent them everything.
  void shoot(PreviewScreen& screen) {
    line.drain();
    screen.callers = true;
    screen.xterm = end.screen(0);
    screen.xterm24 = end.screen(1);
    screen.callerText = end.keptText();
  }
};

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

void drawPromptLine(const PromptTable& prompts, int k) { showPromptLine(prompts.lines[static_cast<std::size_t>(k - 1)]); }

// The theme's logo from a blank screen, played once; then one whole turn of the rotation, and
// each line again as a caller sees it on every later turn, over the line before it.
void drawTheme(const DoorSandbox& door, int theme, Callers& callers, std::vector<PreviewScreen>& screens) {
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
    callers.reset();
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
      callers.shoot(screen);
    }
    screens.push_back(std::move(screen));
  }
}

// The choice as a run shows it once the rotation of theme 1 has ended, on what the rotation left
// (no logo is played again): the notice from column 1, row 1, pos1.ans at the configured place;
// then pos2.ans over it, as after the caller's first toggle; then the goodbye over that.
std::vector<PreviewScreen> drawChoices(const DoorSandbox& door, Callers& callers, const std::string& failure) {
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
        callers.shoot(screen);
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

namespace {

bool blankGlyph(std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 0xFF; }

}  // namespace

namespace {

// The door's cells as a caller's: the background bits 4-6, blink left out (a DOS screen's blink
// is no colour, and a caller's terminal keeps blink to itself).
CallerScreen asCallerCells(const ScreenDump& dump) {
  CallerScreen cells;
  for (std::size_t i = 0; i < dump.size(); i += 2) {
    cells.cells[i] = dump[i];
    cells.cells[i + 1] = dump[i + 1] & 0x7F;
  }
  return cells;
}

}  // namespace

bool looksTheSame(const CallerScreen& a, const CallerScreen& b) {
  const std::size_t size = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < size; i += 2) {
    // Rows that only one of them has must be blank on black.
    const std::uint8_t chA = i < a.size() ? a.cells[i] : ' ', chB = i < b.size() ? b.cells[i] : ' ';
    const std::uint8_t attributeA = i < a.size() ? a.cells[i + 1] : 0x07;
    const std::uint8_t attributeB = i < b.size() ? b.cells[i + 1] : 0x07;
    if ((attributeA & 0xF0) != (attributeB & 0xF0)) return false;
    // A blank shows its background alone.
    if (blankGlyph(chA) && blankGlyph(chB)) continue;
    if (chA != chB || (attributeA & 0x0F) != (attributeB & 0x0F)) return false;
  }
  return true;
}

std::string pictureName(const PreviewScreen& screen, ScreenKind kind) {
  switch (kind) {
    case ScreenKind::Door:
      break;
    case ScreenKind::Xterm:
      return screen.name + "-xterm";
    case ScreenKind::Xterm24:
      return screen.name + "-24rows";
  }
  return screen.name;
}

std::string kindCaption(ScreenKind kind) {
  switch (kind) {
    case ScreenKind::Door:
      break;
    case ScreenKind::Xterm:
      return "an xterm-style caller's screen";
    case ScreenKind::Xterm24:
      return "an xterm-style caller's screen of 24 rows";
  }
  return "the door's screen";
}

std::vector<ScreenKind> differingCallers(const PreviewScreen& screen) {
  std::vector<ScreenKind> kinds;
  if (!screen.callers || !screen.failure.empty()) return kinds;
  const CallerScreen door = asCallerCells(screen.dump);
  const bool xtermDiffers = !looksTheSame(screen.xterm, door);
  if (xtermDiffers) kinds.push_back(ScreenKind::Xterm);
  if (!looksTheSame(screen.xterm24, xtermDiffers ? screen.xterm : door)) kinds.push_back(ScreenKind::Xterm24);
  return kinds;
}

std::vector<PreviewScreen> drawPreview(const std::string& directory, bool keepCallerText) {
  DoorSandbox door(directory);
  CallerEnd end(callerLineKind(door.directory()), {25, 24});
  if (keepCallerText) end.keepText();
  CallerLine line(end);
  Callers callers{end, line};
  std::vector<PreviewScreen> screens;
  std::string configFailure;
  try {
    loadConfig();
  } catch (const RunEnded& ended) {
    configFailure = failureText(ended);
  }
  const int count = countThemes();
  std::vector<PreviewScreen> choices;
  if (count == 0) choices = drawChoices(door, callers, "not drawn: the door ends with status 1 (NO CONFIG FOUND!)");
  for (int theme = 1; theme <= count; ++theme) {
    drawTheme(door, theme, callers, screens);
    if (theme == 1) {
      const bool drawn = !screens.empty() && screens.back().failure.empty();
      choices = drawChoices(door, callers, !configFailure.empty() ? configFailure
                                  : drawn                ? std::string()
                                                         : screens.back().failure);
    }
  }
  for (PreviewScreen& screen : choices) screens.push_back(std::move(screen));
  drawPlainNotice(door, screens);
  std::map<std::string, bool> ice;
  for (PreviewScreen& screen : screens) {
    for (const std::string& file : screen.files) {
      const auto known = ice.find(file);
      const bool asks = known != ice.end() ? known->second : (ice[file] = readSauce(door.directory() + file).iceColours);
      if (asks) screen.iceFiles.push_back(file);
    }
  }
  return screens;
}
