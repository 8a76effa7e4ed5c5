// The console host of a run with no operator's terminal to paint (standard output is a pipe, a
// socket, or the caller's own terminal): the model still runs, nothing is painted, no key comes.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "display/terminal_presenter.h"

namespace {

class HeadlessHost final : public ConsoleHost {
 public:
  void present(const ConsoleScreen&) override {}
  void readKeys() override {}
  void beep() override {}
  void showEndingLine(const std::string& line) override {
    const std::string text = line + '\n';
    const char* bytes = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      const ssize_t done = ::write(STDERR_FILENO, bytes, left);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return;  // nowhere to report it; the exit status still tells
      bytes += done;
      left -= static_cast<std::size_t>(done);
    }
  }
};

}  // namespace

std::unique_ptr<ConsoleHost> openHeadlessHost() { return std::make_unique<HeadlessHost>(); }

std::unique_ptr<ConsoleHost> openConsoleHost(bool callerOnStandardStreams) {
  if (!callerOnStandardStreams) {
    if (auto terminal = openTerminalHost()) return terminal;
  }
  return openHeadlessHost();
}
