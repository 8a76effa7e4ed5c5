// vorantis-check [--strict] [--user USER] [DIR]: reads a door directory the way a run does and
// prints one line a finding, then a summary line on standard error. Exit status 0 without errors,
// 1 with one (or, with --strict, with a warning), 2 for a usage error, 3 when the check itself
// failed.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/exit_code.h"
#include "platform/os_services.h"
#include "toolkit/check_account.h"
#include "toolkit/door_check.h"
#include "toolkit/door_sandbox.h"

namespace {

// Returned only after an exception, so a calling script can tell a check that gave no verdict from
// status 1, where the check ran and found errors.
constexpr int kCheckFailed = 3;

// The adjacent literals join into one string, written by fputs, which adds no line end, so the
// last piece must carry its own. The doubled backslash in \\xNN prints as a single one.
const char* const kHelp =
    "usage: vorantis-check [--strict] [--user USER] [DIR]\n"
    "\n"
    "Reads the door directory DIR through the door's own readers and prints one line a finding.\n"
    "Without DIR: the directory of this program when the door lies beside it, else the current\n"
    "directory.\n"
    "\n"
    "  PATH:LINE: error: MESSAGE      a run ends on it; the message names the door's exit status\n"
    "  PATH:LINE: warning: MESSAGE    the run goes on, but a caller sees something wrong\n"
    "  PATH: note: MESSAGE            worth knowing (PATH alone where no line fits)\n"
    "\n"
    "PATH is relative to DIR, with the letter case found on disk; LINE counts from 1. Output is\n"
    "valid UTF-8: quoted file text is decoded from CP437; control bytes, and bytes of names that\n"
    "are no UTF-8, are written as \\xNN. Errors come in the order a run meets them, each naming\n"
    "the status the runs it holds for end with, and which runs when not all: the first error\n"
    "that holds for a run is what that run ends with.\n"
    "Errors: fossil.cfg that cannot be read (3); vorantis.cfg missing (10), with a bad or\n"
    "missing value (15) or LF-only line ends (15); no theme 1 (1); a log that cannot be\n"
    "appended to (2); a malformed or unusable fossil.cfg (21, remote runs); a file that cannot\n"
    "be read (3); a bad prompt count line (15, runs of its theme); a missing notice, overlay or\n"
    "goodbye screen (10); a COM1 device that is missing or no terminal (99, remote runs).\n"
    "Warnings name what the door does and why, and which kind of terminal they hold for (the\n"
    "door's screen, like a DOS-style one, moves to the next row once column 80 is drawn; an\n"
    "xterm-style one holds the cursor at column 80): a COM1 the check may not open (remote runs\n"
    "end with 99), a theme the door can never show (a missing logo or prompt file, a gap,\n"
    "logo.a01 or logo.a100), fewer prompt lines than the count, a prompt line cut at the 255\n"
    "bytes the door keeps, one that leaves part of the line before it on row 23 or leaves row\n"
    "23, a full row followed by a line end (an empty row on the door's screen), the 80th cell of\n"
    "row 25 (scrolls the door's screen), a cursor move after a full row, a tab (the door stops\n"
    "at 8, 16, ... 72, callers' terminals at 9, 17, ... 73 and 80), a logo or goodbye\n"
    "screen that draws before it places the cursor, an ESC[2J with no placement after it (the\n"
    "door homes the cursor, an xterm-style terminal does not), a screen past row 25 or\n"
    "on row 25 or a line end after row 24 (24-row terminals), a row wider than 80 columns,\n"
    "a sequence the door does not know (PabloDraw's 24-bit colour, aixterm's bright\n"
    "colours, xterm's 256 colours), iCE colours, a SAUCE record without its\n"
    "0x1A, an overlay outside the screen or with more than two lines, LF-only line ends, UTF-8 text, a screen wider than 80 columns, a control byte\n"
    "drawn as a glyph, two names the door opens that differ only by letter case.\n"
    "Notes: no fossil.cfg (remote runs end with 21), COM1 an inherited socket (a run started\n"
    "without one there ends with 99), no noansi.asc (the built-in notice is used), a 0x1A or\n"
    "SAUCE record that ends a screen before its end.\n"
    "Checked as root without --user, a note says that a run as the callers' account may differ.\n"
    "A summary line (\"1 error, 2 warnings\") goes to standard error.\n"
    "\n"
    "Exit status: 0 without errors, 1 with an error (with --strict also with a warning), 2 for a\n"
    "usage error, 3 when the check itself failed (no findings are then claimed).\n"
    "\n"
    "  --strict     warnings count as errors for the exit status\n"
    "  --user USER  check as USER, the account the door runs as for callers: its groups and ids\n"
    "               (root may take any account's; others only their own), so that a file or a\n"
    "               log USER cannot read or append to is found\n"
    "  --help       this text\n"
    "  --version    the version\n";

// Gives back the status so that main can write "return usage(...)". The pointer is used only
// during the call, which is why callers may pass c_str() of a temporary string.
int usage(const char* problem) {
  std::fprintf(stderr, "vorantis-check: %s\nusage: vorantis-check [--strict] [--user USER] [DIR] (--help says more)\n",
               problem);
  return 2;
}

// Root reads and writes what the callers' account may not: its verdict on the log and the files
// can be wrong for the runs that matter.
Finding asRootNote() {
  // Lines count from 1, so 0 names no real line, and "." is the door directory itself. As a note
  // it leaves the exit status alone, even with --strict: main looks only for errors and warnings.
  return {".", 0, Severity::Note,
          "checked as root: a run as the callers' account may differ (a file it cannot read, a log it cannot append "
          "to or create); --user USER checks as that account"};
}

}  // namespace

// The order matters: arguments, then the default directory, then the change of account, then the
// first look at the directory. Bad arguments, an unusable account or an unusable directory end
// with 2 before any finding is printed.
int main(int argc, char** argv) {
  bool strict = false;
  std::string directory;
  std::optional<std::string> user;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Acts as soon as it is reached: "--strict --help" prints the help, while an unknown option
    // before it ends with 2 first.
    if (arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg == "--version") {
      std::puts("vorantis-check 1.20");
      return 0;
    } else if (arg == "--strict") {
      strict = true;
    } else if (arg == "--user" || arg.starts_with("--user=")) {
      if (user) return usage("one --user at most");
      if (arg == "--user") {
        // Without a following argument argv[i + 1] is the null pointer that ends argv, which must
        // not be made into a string.
        if (i + 1 == argc) return usage("--user needs a user name");
        // Stepping i keeps the loop from reading the name again as a directory. The name is taken
        // as it stands, so "--user --strict" asks for a user called "--strict".
        user = argv[++i];
      } else {
        // 7 is the length of "--user=": "--user=bbs" leaves "bbs", and "--user=" leaves an empty
        // name, refused just below.
        user = std::string(arg.substr(7));
      }
      if (user->empty()) return usage("--user needs a user name");
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not come here, being one character long; it is taken as the directory.
      return usage(("unknown option " + escapedText(arg)).c_str());
    } else if (!directory.empty()) {
      return usage("one directory at most");
    } else {
      directory = arg;
    }
  }
  // Found by the program's own path, before any change of account.
  if (directory.empty()) directory = defaultDoorDirectory();
  // Stays empty without --user; the code below uses that to word its message, to pass an empty
  // account name and to decide on the root note.
  std::optional<CheckAccount> account;
  if (user) {
    std::string why;
    account = findCheckAccount(*user, why);
    if (!account) return usage(("--user " + escapedText(*user) + ": " + why).c_str());
    // Has to come before the directory is looked at, so that this test and the whole check run
    // with the account's rights and not those of whoever started the program.
    if (!becomeCheckAccount(*account, why))
      return usage(("cannot check as " + escapedText(account->name) + ": " + why).c_str());
  }
  std::error_code error;
  // This overload reports a failure through error instead of throwing, which matters because the
  // try block starts only below.
  if (!std::filesystem::is_directory(directory, error)) {
    // No error here means the path was looked up but is something else, such as a regular file.
    const std::string why = error ? error.message() : "not a directory";
    return usage(
        (escapedText(directory) + ": " + why + (account ? " (as " + escapedText(account->name) + ")" : "")).c_str());
  }
  try {
    auto findings = checkDoor(directory, account ? account->name : std::string());
    if (!account && ::geteuid() == 0) findings.push_back(asRootNote());
    for (const Finding& finding : findings) std::puts(formatFinding(finding).c_str());
    // Output may still sit in the buffer, so a full disk can show only now. The throw then gives
    // status 3 and no summary; flushing first also puts the findings ahead of the summary when
    // both streams share a terminal.
    if (std::fflush(stdout) != 0) throw std::runtime_error("cannot write the findings");
    std::fprintf(stderr, "%s\n", summaryLine(findings).c_str());
    // With no errors and two warnings the status is 0, or 1 under --strict.
    const bool failed = hasSeverity(findings, Severity::Error) || (strict && hasSeverity(findings, Severity::Warning));
    return failed ? 1 : 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vorantis-check: %s\n", escapedText(failure.what()).c_str());
  } catch (const RunEnded& ended) {
    // The status the ended run carries is not used: the check ends with 3 whatever it was, and
    // only its message is shown.
    std::fprintf(stderr, "vorantis-check: %s\n", escapedText(ended.consoleLine).c_str());
  }
  // Reached only from the two handlers, as the try block returns by itself when nothing is thrown.
  return kCheckFailed;
}
