/*
 * Runs the checks one after another over one sandboxed door directory and gathers what they find
 * in a single list. The checks share one CheckContext, so what one of them records there is at
 * hand for those after it. Their order in checkDoor carries meaning: predictedStatus takes the
 * first finding that holds for a run.
 */
#include "toolkit/door_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/exit_code.h"
#include "platform/file_names.h"
#include "toolkit/check_context.h"

bool CheckContext::reading(const std::string& name, const Runs& runs, const std::function<void()>& read) {
  try {
    read();
    return true;
  } catch (const RunEnded& ended) {
    unreadable.insert(name);
    ends(name, 0, Severity::Error, "cannot be read (" + ended.consoleLine + ")", ended.code, runs);
    return false;
  }
}

LineEnds countLineEnds(InputFile& file) {
  LineEnds ends;
  // Byte 26 (Ctrl-Z, the DOS end-of-file mark) stops the count as the real end does: "a\r\nb\n"
  // gives cr 1 and lf 2.
  for (int byte = file.get(); byte >= 0 && byte != 26; byte = file.get()) {
    if (byte == '\r') ++ends.cr;
    if (byte == '\n') ++ends.lf;
  }
  return ends;
}

std::string whyNotOpened(const DoorSandbox& door, const std::string& name) {
  const std::string path = findFileName(door.directory() + name);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    struct stat link {};
    // stat follows links and lstat does not, so a name that only lstat finds is a link whose
    // target is gone. errno is tested first because a failing lstat overwrites it.
    if (errno == ENOENT && ::lstat(path.c_str(), &link) == 0) return "a link to nothing";
    return errno == ENOENT ? "missing" : std::strerror(errno);
  }
  if (!S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? "a directory, not a file" : "not a regular file";
  return "cannot be opened";
}

std::vector<Finding> checkDoor(const std::string& directory, const std::string& account) {
  DoorSandbox door(directory);
  CheckContext context(door);
  context.logProblem = logProblem(door, account);
  using Check = void (*)(CheckContext&);
  for (const Check check : {checkNames, checkFossilRead, checkConfig, checkThemeCount, checkLog, checkFossilConfig,
                            checkPlainNotice, checkThemes, checkScreens}) {
    try {
      check(context);
    } catch (const RunEnded& ended) {
      // Each check catches what it reads; this is a last resort that keeps the rest going.
      context.findings.push_back({".", 0, Severity::Error, ended.consoleLine + ": " + endsWith(Runs::all(), ended.code),
                                  static_cast<int>(ended.code), Runs::all()});
    }
  }
  return context.findings;
}
