#pragma once
// index.html beside the pictures: one section per theme and one for the shared screens, each
// picture with the names of the files drawn on it and the check's findings for those files.
#include <string>
#include <vector>

#include "toolkit/finding.h"
#include "toolkit/preview.h"

std::string contactSheet(const std::vector<PreviewScreen>& screens, const std::vector<Finding>& findings);
