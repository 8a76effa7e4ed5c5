#pragma once
// vorantis-check's work: reads a door directory the way a run does and lists what would end a
// run (errors), what a caller would see go wrong (warnings) and what is worth knowing (notes).
#include <string>
#include <vector>

#include "toolkit/finding.h"

// The findings for the door directory, in a fixed order: names, vorantis.cfg, fossil.cfg, the
// themes, the shared screens.
std::vector<Finding> checkDoor(const std::string& directory);
