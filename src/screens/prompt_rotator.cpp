#include "screens/prompt_rotator.h"

#include <array>
#include <cstdint>
#include <string>

#include "common/exit_code.h"
#include "common/line_reader.h"
#include "common/number_rule.h"
#include "display/console.h"
#include "platform/idle_rule.h"
#include "platform/os_services.h"
#include "run/activity_log.h"
#include "run/door_state.h"
#include "run/program_directory.h"
#include "screens/screen_player.h"
#include "serial/caller_keys.h"
#include "serial/fossil.h"
#include "serial/remote_text.h"

namespace {
constexpr std::uint16_t kPromptRow = 23;
constexpr std::uint16_t kLocalTurnMillis = 100;
constexpr std::uint64_t kRemoteTurnMicros = 100000;
}  // namespace

PromptTable loadPrompts(const std::string& path) {
  auto file = os().openForReading(path);
  if (!file) {
    logEvent(ShortText("FILENAME ( ") + ShortText(path) + " ) WAS NOT FOUND!");
    endRun(ExitCode::FileNotFound);
  }
  LineReader reader(*file);
  const auto parsed = parseNumber(reader.readLine().view());
  // The table holds 20 lines; a count outside 1 to 20 is as bad as no count.
  if (!parsed || *parsed < 1 || *parsed > kMostPrompts) {
    logEvent(ShortText("ERROR IN FILE ( ") + ShortText(path) + " )");
    endRun(ExitCode::BadNumber);
  }
  PromptTable table;
  table.count = *parsed;
  for (int k = 0; k < table.count; ++k) {
    if (!reader.atEnd()) table.held = k + 1;
    table.lines[static_cast<std::size_t>(k)] = reader.readLine();
  }
  file->close();
  return table;
}

void showPromptLine(const ShortText& prompt) {
  const DoorState& state = doorState();
  placeCursor(1, kPromptRow);
  if (!state.localMode) sendText(state.port, prompt);
  emulateText(prompt);
}

void rotatePrompts() {
  const DoorState& state = doorState();
  const bool remote = !state.localMode;

  const PromptTable table = loadPrompts(programDirectory() + "ansi/prompt.a" + state.themeSuffix.str());
  const auto& prompts = table.lines;
  const int count = table.count;

  int turn = 0;
  for (;;) {
    const std::uint64_t turnStart = os().monotonicMicros();
    const ShortText& prompt = prompts[static_cast<std::size_t>(turn)];
    ++turn;
    showPromptLine(prompt);
    if (!remote) waitMilliseconds(kLocalTurnMillis);
    if (turn == count) turn = 0;
    if (remote) waitOutputDrained(state.port);

    // On a network link the drain is instant: without a turn of its own the caller would get the
    // lines thousands of times a second. So a remote turn polls until it has lasted 100 ms; the
    // polls wait for a key, a byte or a hang-up until then (the idle rule), and a byte that comes
    // meanwhile is seen by this turn. The last round starts once the time is up, so a byte that
    // woke the door just before is still taken here, never by the next line's send.
    const std::uint64_t due = turnStart + kRemoteTurnMicros;
    const DueMoment turnEnd(due);
    bool lastRound = false;
    do {
      lastRound = !remote || os().monotonicMicros() >= due;
      // All three ways to end are polled, whichever applies first; what is taken is dropped.
      bool ended = false;
      // A terminal's reply (a late or second cursor report) is no key: it is dropped, and the turn goes on.
      if (remote && inputAvailable(state.port) && takeCallerKey(state.port)) ended = true;
      if (keyWaiting()) {
        nextKey();
        ended = true;
      }
      if (remote && !carrierPresent(state.port)) ended = true;
      if (ended) return;
    } while (!lastRound);
  }
}
