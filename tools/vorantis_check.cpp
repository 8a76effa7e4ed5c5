// vorantis-check [--strict] [DIR]: reads a door directory the way a run does and prints one line a
// finding. Exit status 0 without errors, 1 with one (or, with --strict, with a warning), 2 for a
// usage error.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/os_services.h"
#include "toolkit/door_check.h"

namespace {

const char* const kHelp =
    "usage: vorantis-check [--strict] [DIR]\n"
    "\n"
    "Reads the door directory DIR (default: the directory of this program) through the door's own\n"
    "readers and prints one line a finding:\n"
    "\n"
    "  PATH:LINE: error: MESSAGE      a run ends on it; the message names the door's exit status\n"
    "  PATH:LINE: warning: MESSAGE    the run goes on, but a caller sees something wrong\n"
    "  PATH: note: MESSAGE            worth knowing (PATH alone where no line fits)\n"
    "\n"
    "PATH is relative to DIR, with the letter case found on disk; LINE counts from 1.\n"
    "Errors: a bad or missing value in vorantis.cfg, no theme 1, a missing screen or overlay\n"
    "file, a bad prompt count line, a malformed fossil.cfg line.\n"
    "Warnings: a theme after a gap or without its prompt file, fewer prompt lines than the count,\n"
    "a prompt line that leaves row 23, a screen that draws past row 24, an overlay outside the\n"
    "screen or with more than two lines, UTF-8 text, a screen wider than 80 columns, a control\n"
    "byte drawn as a glyph, two names that differ only by letter case.\n"
    "Notes: no noansi.asc (the built-in notice is used), a 0x1A or SAUCE record that ends a\n"
    "screen before its end.\n"
    "\n"
    "Exit status: 0 without errors, 1 with an error (with --strict also with a warning), 2 for a\n"
    "usage error.\n"
    "\n"
    "  --strict    warnings count as errors for the exit status\n"
    "  --help      this text\n"
    "  --version   the version\n";

int usage(const char* problem) {
  std::fprintf(stderr, "vorantis-check: %s\nusage: vorantis-check [--strict] [DIR] (--help says more)\n", problem);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool strict = false;
  std::string directory;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg == "--version") {
      std::puts("vorantis-check 1.20");
      return 0;
    } else if (arg == "--strict") {
      strict = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage(("unknown option " + std::string(arg)).c_str());
    } else if (!directory.empty()) {
      return usage("one directory at most");
    } else {
      directory = arg;
    }
  }
  if (directory.empty()) {
    const std::string program = hostOsServices().programPath();
    directory = program.substr(0, program.rfind('/') + 1);
  }
  std::error_code error;
  if (!std::filesystem::is_directory(directory, error)) return usage((directory + ": not a directory").c_str());
  try {
    const auto findings = checkDoor(directory);
    for (const Finding& finding : findings) std::puts(formatFinding(finding).c_str());
    const bool failed = hasSeverity(findings, Severity::Error) || (strict && hasSeverity(findings, Severity::Warning));
    return failed ? 1 : 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vorantis-check: %s\n", failure.what());
    return 1;
  }
}
