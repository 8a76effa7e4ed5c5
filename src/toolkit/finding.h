#pragma once
// What the check reports: one finding a line, as compilers do, so that editors and scripts can
// jump to it.
#include <string>
#include <vector>

enum class Severity {
  Error,    // a run ends on it
  Warning,  // the run goes on, but a caller sees something wrong
  Note,     // worth knowing; nothing is wrong
};

struct Finding {
  std::string path;  // relative to the door directory, with the letter case found on disk
  int line = 0;      // 1-based; 0 where no line fits
  Severity severity = Severity::Error;
  std::string message;
};

// "PATH:LINE: error: MESSAGE", or "PATH: warning: MESSAGE" without a line.
std::string formatFinding(const Finding& finding);

bool hasSeverity(const std::vector<Finding>& findings, Severity severity);
