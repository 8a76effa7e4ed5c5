// vorantis.log, where a run first writes to it: at level 3 every run writes its banner; at
// level 2 a remote run writes its first event, and a run started without an argument its "LOCAL
// MODE ENGAGED"; at level 1 nothing is written and the log is never opened. The kernel is asked as
// the check runs: as the callers' account with --user (check_account.h).
#include "platform/log_file.h"
#include "run/door_state.h"
#include "toolkit/check_context.h"

std::string logProblem(const DoorSandbox& door, const std::string& account) {
  const std::string problem = logOpenProblem(door.directory() + "vorantis.log");
  if (problem.empty() || account.empty()) return problem;
  return problem + " (as " + account + ")";
}

void checkLog(CheckContext& context) {
  if (context.logProblem.empty() || context.logReported || !context.configRead) return;
  const int level = doorState().logLevel;
  if (level == 1) return;
  Runs runs = Runs::all();
  if (level == 2) runs.zero = false;
  context.logReported = true;
  context.ends("vorantis.log", 0, Severity::Error, context.logProblem, ExitCode::LogUnavailable, runs);
}
