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

// `text` for the page: HTML's own escapes; control bytes as \xNN, so that no name can break the
// page's lines; well-formed UTF-8 as it is, and every other byte as \xNN or, with `asCp437`, as
// its CP437 glyph (caller text quoted raw from a screen file).
std::string pageText(const std::string& text, bool asCp437 = false);
