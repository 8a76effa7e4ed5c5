// The door's entry: build the providers, run the door, restore the terminal, return the status.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "common/exit_code.h"
#include "display/console.h"
#include "display/terminal_presenter.h"
#include "platform/signals.h"
#include "run/command_line.h"
#include "run/outcome_report.h"
#include "run/program_directory.h"
#include "run/run_flow.h"
#include "serial/driver_factory.h"
#include "serial/fossil_driver.h"

namespace {

// `vorantis --help` and `--version` answer on standard error; the board's contract for the first
// argument stays whole, so the run then goes on and ends as for any argument that is no port.
// True when it answered.
bool answerHelpOrVersion(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  if (arguments.front() == "--version") {
    std::fputs("vorantis " VORANTIS_VERSION "\n", stderr);
    return true;
  }
  if (arguments.front() != "--help") return false;
  std::fputs(
      "usage: vorantis [PORT [ARGUMENTS...]]\n"
      "  PORT 1 to 4 runs for a caller on COM1 to COM4 (see fossil.cfg), 0 or none in local mode.\n"
      "  Files are found beside the program (or the link that started it); see vorantis(1).\n"
      "  Exit status 100: log on, 99: log off or the caller has gone. Any other PORT ends with 20.\n",
      stderr);
  return true;
}

// The caller's stream must never be painted over: when the run's port is served on the door's
// own standard streams, the local display stays headless.
bool portOnStandardStreams(const LoadedDriver& loaded, const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  const auto port = portArgument(arguments.front());
  return port && *port != kLocalArgument && loaded.onStandardStreams[*port];
}

}  // namespace

int main(int argc, char** argv) {
  installSignalHandlers();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // Such a run ends at the argument check, before any screen: a painted console would only wipe
  // the answer off the operator's terminal.
  const bool answered = answerHelpOrVersion(arguments);

  LoadedDriver loaded;
  try {
    loaded = loadFossilDriver(programDirectory());
  } catch (const RunEnded& ended) {
    // fossil.cfg could not be read; there is no console yet to show the line on.
    std::fprintf(stderr, "%s\n", ended.consoleLine.c_str());
    return static_cast<int>(ended.code);
  }
  installFossilDriver(loaded.driver.get());

  std::unique_ptr<ConsoleHost> host;
  if (!answered && !portOnStandardStreams(loaded, arguments)) host = openTerminalHost();
  if (!host) host = openHeadlessHost();
  installConsoleHost(host.get());

  int status;
  try {
    status = static_cast<int>(runDoor(arguments));
  } catch (const std::exception& error) {
    // Nothing else should come this far; if it does, the terminal is still restored first.
    installConsoleHost(nullptr);
    host.reset();
    std::fprintf(stderr, "vorantis: %s\n", error.what());
    return static_cast<int>(ExitCode::Internal);
  }

  installConsoleHost(nullptr);
  host.reset();  // restores the terminal
  installFossilDriver(nullptr);
  // For the front door that started the door: how the call ended, in a word.
  reportOutcome(static_cast<ExitCode>(status), std::getenv("VORANTIS_OUTCOME_FD"));
  return status;
}
