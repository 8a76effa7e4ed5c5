// The door's entry: build the providers, run the door, restore the terminal, return the status.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "common/exit_code.h"
#include "display/console.h"
#include "display/terminal_presenter.h"
#include "platform/signals.h"
#include "run/command_line.h"
#include "run/program_directory.h"
#include "run/run_flow.h"
#include "serial/driver_factory.h"
#include "serial/fossil_driver.h"

namespace {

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
  if (!portOnStandardStreams(loaded, arguments)) host = openTerminalHost();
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
  return status;
}
