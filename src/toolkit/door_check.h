#pragma once
// vorantis-check's work: reads a door directory the way a run does and lists what would end a
// run (errors), what a caller would see go wrong (warnings) and what is worth knowing (notes).
#include <string>
#include <vector>

#include "toolkit/finding.h"

// The findings for the door directory. Errors come in the order a run meets them, so the first
// that holds for a run (predictedStatus) is the status that run ends with. A file or folder that
// cannot be read is a finding, never a failure of the check. `account`, when given, is the
// account the check runs as (check_account.h), named in the findings that depend on it.
std::vector<Finding> checkDoor(const std::string& directory, const std::string& account = {});
