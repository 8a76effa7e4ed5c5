#pragma once
// index.html beside the pictures: which screen each kind of caller sees, then one section per
// theme and one for the shared screens, each picture with the names of the files drawn on it and
// the check's findings for those files (each finding once, under the first picture of its file).
// Beside the door's screen, the xterm-style callers' screens where they differ from it. The page
// is UTF-8, valid whatever the files and their names hold.
#include <string>
#include <vector>

#include "toolkit/caller_terminal.h"
#include "toolkit/finding.h"
#include "toolkit/preview.h"

std::string contactSheet(const std::vector<PreviewScreen>& screens, const std::vector<Finding>& findings,
                         CallerLineKind line = {});

// `text` for the page: HTML's own escapes; control bytes and bytes that are no part of valid
// UTF-8 as \xNN (printableText), so that no name can break the page or its encoding. Findings
// quote caller text decoded from CP437 already.
std::string pageText(const std::string& text);
