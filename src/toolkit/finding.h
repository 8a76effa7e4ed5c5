#pragma once
// What the check reports: one finding a line, as compilers do, so that editors and scripts can
// jump to it. An error also says which runs end on it and with what status, so that a script (and
// the tests, which run the door beside it) can tell what each run will do.
#include <string>
#include <vector>

#include "common/exit_code.h"

enum class Severity {
  Error,    // a run ends on it
  Warning,  // the run goes on, but a caller sees something wrong
  Note,     // worth knowing; nothing is wrong
};

// One run as the check tells runs apart: how it was started, who called, which theme it drew,
// what the caller did at the choice.
struct RunCase {
  enum class Start { NoArgument, Zero, Port1 };  // local without an argument, local with 0, COM1
  Start start = Start::NoArgument;
  bool ansiCaller = true;  // a remote caller whose terminal answers the ANSI probe
  int theme = 1;
  bool logsOff = false;  // the caller toggles to log off and confirms; else confirms log on at once
  bool remote() const { return start == Start::Port1; }
};

// The runs a finding holds for; by default every run.
struct Runs {
  bool noArgument = true, zero = true, remote = true;
  bool ansiCallers = true, plainCallers = true;  // of the remote runs
  int theme = 0;                                 // 0: whatever the theme
  // Only runs in which the caller does this at the choice. Every run that toggles the choice here
  // logs off, so both hold for the same runs; they differ in what the message says.
  enum class Choice { Any, Toggles, LogsOff };
  Choice choice = Choice::Any;

  static Runs all() { return {}; }
  static Runs remoteOnly() { return {false, false, true}; }
  static Runs local() { return {true, true, false}; }
  bool holdsFor(const RunCase& run) const;
  // "every run", "a remote run", "a run of theme 2", "a remote caller without ANSI", ...
  std::string text() const;
};

struct Finding {
  std::string path;  // relative to the door directory, with the letter case found on disk
  int line = 0;      // 1-based; 0 where no line fits
  Severity severity = Severity::Error;
  std::string message;
  // What the runs it holds for end with; 0 when it ends none. Errors always name one; a note or a
  // warning may (remote runs of a door without fossil.cfg end with 21, a COM1 that cannot serve
  // ends them with 99).
  int status = 0;
  Runs runs = Runs::all();
};

// "PATH:LINE: error: MESSAGE", or "PATH: warning: MESSAGE" without a line, in valid UTF-8. Control
// bytes and bytes that are no UTF-8 are escaped in the path and the message, so that no file name
// can forge a finding line; the message's own \xNN (in quotes) are left as they are.
std::string formatFinding(const Finding& finding);
// "RUNS ends with status N" for a message: "every run ends with status 10".
std::string endsWith(const Runs& runs, ExitCode status);
// The status the door ends `run` with, as the findings predict it (the first that holds, in the
// order the door meets them); 0 when none ends it.
int predictedStatus(const std::vector<Finding>& findings, const RunCase& run);
// "3 errors, 1 warning, 2 notes".
std::string summaryLine(const std::vector<Finding>& findings);
// A name or an argument with its control bytes, backslashes and bytes that are no part of valid
// UTF-8 written as \xNN, so that it stays on one line of valid UTF-8.
std::string escapedText(std::string_view text);
// The same but for backslashes: for a message whose quotes are escaped already.
std::string printableText(std::string_view text);

bool hasSeverity(const std::vector<Finding>& findings, Severity severity);
