/*
 * Turns an exit code into one word and writes it to a given descriptor. For a log-off the word
 * also depends on a process-wide note, which must be set beforehand. A descriptor that fails a
 * check is skipped silently.
 */
#include "run/outcome_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/number_rule.h"

namespace {

std::optional<LineDrop> noted;

}  // namespace

void noteLineDrop(LineDrop why) { noted = why; }

void forgetLineDrop() { noted.reset(); }

const char* outcomeWord(ExitCode code) {
  switch (code) {
    case ExitCode::LogOn:
      return "logged-on";
    case ExitCode::LogOff:
      // Without a note, a log-off counts as hung-up.
      switch (noted.value_or(LineDrop::HungUp)) {
        case LineDrop::LoggedOff:
          return "logged-off";
        case LineDrop::NoAnswer:
          return "no-answer";
        case LineDrop::HungUp:
          break;
      }
      return "hung-up";
    case ExitCode::Break:
      return "stopped";
    default:
      return "fault";
  }
}

void reportOutcome(ExitCode code, const char* variable) {
  if (variable == nullptr) return;
  const std::string_view text(variable);
  // Digits only: "-1" or " 5" is refused before parsing.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return;
  const auto fd = parseNumber(text);
  if (!fd || *fd < 3) return;
  struct stat about {};
  if (::fstat(*fd, &about) != 0 || !(S_ISFIFO(about.st_mode) || S_ISREG(about.st_mode))) return;
  if ((::fcntl(*fd, F_GETFL) & O_ACCMODE) == O_RDONLY) return;
  // main has SIGPIPE ignored by now, so a pipe with no reader fails the write instead of killing
  // the process.
  const std::string line = std::string(outcomeWord(code)) + "\n";
  // One write of a few bytes: a pipe takes it whole; a failure changes nothing for the call.
  [[maybe_unused]] const ssize_t written = ::write(*fd, line.data(), line.size());
}
