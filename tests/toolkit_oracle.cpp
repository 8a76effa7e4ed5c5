/*
 * Runs the door inside the test process for each kind of run on a directory and compares the
 * status it ends with to the one the check's findings predict. disagreements gets the findings
 * once, counts the themes and takes the runs from everyRun; for each, doorStatus sets up a fake
 * clock and console, schedules the input and calls runDoor, while checkedStatus works out the
 * other side. The door keeps process-wide state, so each run resets it first, and the ANSI setting
 * that checkedStatus needs is read from that state right after the run.
 */
#include "toolkit_oracle.h"

#include <memory>
#include <random>

#include "display/console.h"
#include "platform/signals.h"
#include "run/door_state.h"
#include "run/program_directory.h"
#include "run/run_flow.h"
#include "serial/driver_factory.h"
#include "serial/fossil_config.h"
#include "support/fake_console_host.h"
#include "support/fake_os.h"
#include "support/simulated_caller.h"
#include "toolkit/door_check.h"

namespace {

constexpr std::uint64_t kMs = 1000;
constexpr std::uint64_t kWatchdogMicros = 3600ull * 1000000ull;

// A seed with which the door's pick (uniform from 1 to `count`) draws `theme`.
std::uint64_t seedPicking(int theme, int count) {
  // The search has no upper limit, so with two or more themes `theme` must lie from 1 to `count`.
  // The seed holds only while the door's pick is the first draw of a fresh engine of this kind.
  for (std::uint64_t seed = 1;; ++seed) {
    std::mt19937_64 engine(seed);
    std::uniform_int_distribution<int> pick(1, count);
    if (count <= 1 || pick(engine) == theme) return seed;
  }
}

// COM1 is served on the door's standard streams: that caller is simulated; any other link is the
// real one, as main builds it (a device or a socket that is not there finds no carrier).
bool com1OnStdio(const std::string& directory) {
  FILE* file = std::fopen((directory + "fossil.cfg").c_str(), "rb");
  if (!file) return false;
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text.push_back(static_cast<char>(c));
  std::fclose(file);
  ConfigFault fault;
  const auto config = parseFossilConfig(text, fault);
  return config && config->ports[0] && config->ports[0]->kind == LinkKind::Stdio;
}

}  // namespace

std::vector<RunCase> everyRun(int themes) {
  std::vector<RunCase> runs;
  // Gives seven runs per theme, so 14 for two themes. The floor of 1 keeps seven for a directory
  // without themes, whose failing status is compared too.
  for (int theme = 1; theme <= std::max(themes, 1); ++theme) {
    for (const bool logsOff : {false, true}) runs.push_back({RunCase::Start::NoArgument, true, theme, logsOff});
    runs.push_back({RunCase::Start::Zero, true, theme, false});
    for (const bool ansi : {true, false})
      for (const bool logsOff : {false, true}) runs.push_back({RunCase::Start::Port1, ansi, theme, logsOff});
  }
  return runs;
}

int doorStatus(const std::string& directory, const RunCase& run) {
  FakeOs clock;
  // programDirectory() and countThemes() depend on this path, so it is set before either is
  // called.
  clock.program = directory + "vorantis";
  resetConsole();
  resetDoorState();
  resetSignalFlags();
  clock.seed = seedPicking(run.theme, countThemes());
  // Breaks off a run that would otherwise wait for ever, after one simulated hour.
  clock.at(kWatchdogMicros, [] { requestBreak(); });
  FakeConsoleHost host;

  std::vector<std::string> arguments;
  std::unique_ptr<SimulatedCaller> caller;
  LoadedDriver loaded;
  try {
    loaded = loadFossilDriver(programDirectory());
  } catch (const RunEnded& ended) {
    return static_cast<int>(ended.code);
  }
  if (run.remote()) {
    arguments = {"1"};
    if (loaded.driver && com1OnStdio(directory)) {
      caller = std::make_unique<SimulatedCaller>(0);
      // A caller without ANSI is simulated by leaving the door's cursor requests unanswered.
      if (run.ansiCaller) caller->driver.answerCursorRequests();
      caller->driver.callerSendsAt(10000 * kMs, " ");  // ends the rotation
      if (run.logsOff) caller->driver.callerSendsAt(11000 * kMs, " ");
      caller->driver.callerSendsAt(12000 * kMs, "\r");
    } else {
      installFossilDriver(loaded.driver.get());
    }
  } else {
    if (run.start == RunCase::Start::Zero) arguments = {"0"};
    installFossilDriver(loaded.driver.get());
    clock.at(250 * kMs, [] { pressKey(' '); });
    if (run.logsOff) clock.at(500 * kMs, [] { pressKey(' '); });
    clock.at(700 * kMs, [] { pressKey('\r'); });
  }
  const int status = static_cast<int>(runDoor(arguments));
  // `loaded` owns the driver and frees it on return, so the installed pointer is dropped first.
  if (!caller) installFossilDriver(nullptr);
  setRemoteRun(false);
  resetSignalFlags();
  return status;
}

int checkedStatus(const std::vector<Finding>& findings, const RunCase& run, bool ansiCheck) {
  if (const int status = predictedStatus(findings, run); status != 0) return status;
  // Tested before the choice, since such a caller ends with 99 even when the run is one that logs
  // on.
  if (run.remote() && !run.ansiCaller && ansiCheck) return 99;
  return run.logsOff ? 99 : 100;
}

std::string describe(const RunCase& run) {
  std::string text = run.start == RunCase::Start::NoArgument ? "local run"
                     : run.start == RunCase::Start::Zero     ? "local run with 0"
                     : run.ansiCaller                        ? "remote ANSI caller"
                                                             : "remote caller without ANSI";
  return text + ", theme " + std::to_string(run.theme) + (run.logsOff ? ", log off" : ", log on");
}

std::vector<std::string> disagreements(const std::string& directory, int* runs) {
  const std::vector<Finding> findings = checkDoor(directory);
  std::vector<std::string> found;
  int themes = 0;
  {
    // The inner block ends this clock's life before doorStatus sets up its own.
    FakeOs clock;
    clock.program = directory + "vorantis";
    themes = countThemes();
  }
  for (const RunCase& run : everyRun(themes)) {
    const int door = doorStatus(directory, run);
    if (runs) ++*runs;
    const bool ansiCheck = doorState().ansiCheck;
    const int checked = checkedStatus(findings, run, ansiCheck);
    if (door != checked) {
      found.push_back(describe(run) + ": the door ends with " + std::to_string(door) + ", the check says " +
                      std::to_string(checked));
    }
  }
  return found;
}
