#include "run/run_flow.h"

#include <cstdint>

#include "display/console.h"
#include "display/console_writer.h"
#include "platform/signals.h"
#include "run/activity_log.h"
#include "run/command_line.h"
#include "run/config.h"
#include "run/door_state.h"
#include "run/outcome_report.h"
#include "run/program_directory.h"
#include "screens/choice_overlay.h"
#include "screens/no_ansi_notice.h"
#include "screens/prompt_rotator.h"
#include "screens/screen_player.h"
#include "serial/ansi_probe.h"
#include "serial/fossil.h"
#include "serial/remote_text.h"

namespace {

constexpr std::uint8_t kEnter = 13;

void startUp(const std::vector<std::string>& arguments) {
  DoorState& state = doorState();
  resetDoorState();
  prepareConsole();
  resetEmulator();
  loadConfig();
  state.themeSuffix = chooseTheme();
  // The separator and the banner are logged as if in local mode: only level 3 writes them.
  state.localMode = true;
  logEvent("empty");
  logEvent(ShortText("[VORANTIS 1.20] ") + commandLineText(arguments));
  state.localMode = false;
}

void readCommandLine(const std::vector<std::string>& arguments) {
  DoorState& state = doorState();
  if (arguments.empty()) {
    logEvent("LOCAL MODE ENGAGED");  // still remote here, so level 2 writes it
    state.localMode = true;
    return;
  }
  const auto port = portArgument(arguments.front());
  if (!port) {
    logEvent(ShortText("PARAMTER (") + ShortText(arguments.front()) + ") IS NOT A VALID PORT");
    endRun(ExitCode::BadPort);
  }
  if (*port == kLocalArgument) {
    state.localMode = true;
  } else {
    state.port = *port;
  }
}

// Driver, carrier and the caller's ANSI. Ends the run for a missing driver, no carrier, or a
// caller without ANSI when the check is on.
void setUpRemote() {
  const DoorState& state = doorState();
  const std::uint16_t port = state.port;
  if (!fossilPresent()) {
    logEvent("FOSSIL NOT PRESENT");
    endRun(ExitCode::NoFossil);
  }
  fossilInit(port);
  if (!carrierPresent(port)) {
    logEvent("NO CARRIER DETECTED");
    noteLineDrop(LineDrop::HungUp);
    endRun(ExitCode::LogOff);
  }
  sendLine(port, "");
  if (state.ansiCheck) {
    sendText(port, "detecting ansi... ");
    waitSeconds(1);
    actOnPendingBreak();  // a stop ends the run here, before the probe goes out
    fossilPurgeInput(port);
    fossilPurgeOutput(port);
  }
  const bool ansi = probeAnsi(port);
  // A stop that cut the probe's wait short leaves the caller's terminal unjudged: nothing about
  // it is logged, the run ends as at Ctrl-Break.
  actOnPendingBreak();
  if (ansi) {
    if (state.ansiCheck) sendText(port, "found.");
    waitSeconds(2);
    logEvent("ANSI DETECTED");
    return;
  }
  logEvent("ANSI NOT DETECTED");
  if (state.ansiCheck) {
    sendLine(port, "failed.");
    showNoAnsiNotice();
    logEvent("USER WILL BE KICKED");
    noteLineDrop(LineDrop::NoAnswer);
    fossilDeinit(port);
    endRun(ExitCode::LogOff);
  }
}

void present() {
  DoorState& state = doorState();
  playScreenFile(ShortText("ansi/logo.a") + state.themeSuffix);
  rotatePrompts();
  if (!state.localMode) fossilPurgeOutput(state.port);
  placeCursor(1, 1);
  playScreenFile("ansi/vorantis.ans");
  drawChoice("ansi/pos1.ans");
  state.choice = 1;
  // Keys the caller typed while the screens went out are dropped; the operator's are kept.
  if (!state.localMode) fossilPurgeInput(state.port);
}

// A key that counts is any byte but 0 (the first code of an extended key) and '['.
bool counts(std::uint8_t key) { return key != 0 && key != '['; }

void runChoiceLoop() {
  DoorState& state = doorState();
  const bool remote = !state.localMode;
  std::uint8_t lastKey = 0;
  bool keyEvent = false;
  bool choiceDone = false;
  while (!choiceDone) {
    if (remote && inputAvailable(state.port)) {
      lastKey = fossilReadChar(state.port);
      fossilPurgeInput(state.port);  // the rest of a multi-byte key that has already arrived
      if (counts(lastKey)) keyEvent = true;
    }
    if (keyWaiting()) {
      lastKey = nextKey();
      if (counts(lastKey)) keyEvent = true;
    }
    if (keyEvent) {
      keyEvent = false;
      if (lastKey == kEnter) {
        choiceDone = true;
      } else {
        state.choice = state.choice == 1 ? 2 : 1;
        drawChoice(state.choice == 1 ? "ansi/pos1.ans" : "ansi/pos2.ans");
      }
    }
    if (remote && !carrierPresent(state.port)) choiceDone = true;
  }
}

ExitCode outcome() {
  const DoorState& state = doorState();
  const bool remote = !state.localMode;
  const std::uint16_t port = state.port;
  // A caller who hung up chose nothing: neither a log-on nor a goodbye to a dead line.
  if (remote && !carrierPresent(port)) {
    logEvent("NO CARRIER DETECTED");
    noteLineDrop(LineDrop::HungUp);
    fossilSetDtr(port, 0);
    fossilDeinit(port);
    return ExitCode::LogOff;
  }
  if (state.choice == 2) {
    playScreenFile("ansi/goodbye.ans");
    if (remote) {
      waitOutputDrained(port);
      actOnPendingBreak();  // a stop that cut the drain short ends the run here, as Ctrl-Break
      fossilSetDtr(port, 0);
      fossilDeinit(port);
    }
    logEvent("USER CHOOSES TO LOGOFF");
    noteLineDrop(LineDrop::LoggedOff);
    return ExitCode::LogOff;
  }
  logEvent("USER CHOOSES TO LOGON");
  // The log says the caller logs on, so the board must let them in: a stop from here on only
  // cuts the release short.
  if (remote) fossilDeinit(port);  // DTR stays up: the board carries on with the call
  return ExitCode::LogOn;
}

}  // namespace

ExitCode runDoor(const std::vector<std::string>& arguments) {
  ExitCode code;
  forgetLineDrop();
  try {
    startUp(arguments);
    readCommandLine(arguments);
    // In a remote run a hang-up signal is a carrier loss, not a stop.
    setRemoteRun(!doorState().localMode);
    if (!doorState().localMode) setUpRemote();
    present();
    runChoiceLoop();
    code = outcome();
  } catch (const RunEnded& ended) {
    if (!ended.consoleLine.empty()) showEndingLine(ShortText(ended.consoleLine));
    code = ended.code;
  }
  presentConsole();
  return code;
}
