#pragma once
// What the checks share while they walk a door directory, and the checks themselves, one file
// each. Each check reads through the door's own readers inside the sandbox and adds findings.
#include <string>
#include <vector>

#include "toolkit/door_sandbox.h"
#include "toolkit/finding.h"

struct CheckContext {
  DoorSandbox& door;
  std::vector<Finding> findings;
  // The configuration was read: DoorState holds the overlay's place and the ANSI check.
  bool configRead = false;

  // A finding on the file the door names `name`, shown with the case found on disk.
  void add(const std::string& name, int line, Severity severity, std::string message) {
    findings.push_back({door.nameOnDisk(name), line, severity, std::move(message)});
  }
  void add(std::vector<Finding> more) {
    for (Finding& finding : more) findings.push_back(std::move(finding));
  }
};

void checkNames(CheckContext& context);         // names that differ only by letter case
void checkConfig(CheckContext& context);        // vorantis.cfg
void checkFossilConfig(CheckContext& context);  // fossil.cfg
void checkThemes(CheckContext& context);        // the numbered logo and prompt pairs
void checkScreens(CheckContext& context);       // the notice, the overlays, the goodbye, the plain notice

// Scans a screen file played from a blank screen (the logo, the notice, the goodbye).
void checkScreenFile(CheckContext& context, const std::string& name);
// A text quoted for a message: control bytes as '?', cut at 40 bytes.
std::string quotedText(std::string_view text);
