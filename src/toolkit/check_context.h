#pragma once
// What the checks share while they walk a door directory, and the checks themselves, one file
// each, called in the order a run meets what they check, so that the first error that holds for a
// run is the one that ends it. Each check reads through the door's own readers inside the sandbox
// and adds findings.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "serial/fossil_config.h"
#include "toolkit/door_sandbox.h"
#include "toolkit/finding.h"
#include "toolkit/quoted_text.h"

struct CheckContext {
  explicit CheckContext(DoorSandbox& sandbox) : door(sandbox) {}
  DoorSandbox& door;
  std::vector<Finding> findings;
  // The configuration was read: DoorState holds the overlay's place, the ANSI check, the level.
  bool configRead = false;
  // Why a run could not append to the log; empty when it can. The log error is listed once, where
  // the first run meets it.
  std::string logProblem;
  bool logReported = false;
  std::optional<FossilConfig> fossil;      // fossil.cfg as the door parses it, when there is one
  std::optional<ConfigFault> fossilFault;  // or why the door refuses it
  std::set<std::string> unreadable;        // files whose read failed (already reported)
  int themes = 0;                          // the themes a run picks from
  // The runs that come as far as the screens: a caller without ANSI is shown the plain notice
  // instead while the ANSI check is on.
  Runs presenting = Runs::all();

  // A finding on the file the door names `name`, shown with the case found on disk.
  void add(const std::string& name, int line, Severity severity, std::string message) {
    findings.push_back({door.nameOnDisk(name), line, severity, std::move(message)});
  }
  // An error (or a note or warning that says what runs end with): "MESSAGE: RUNS end with N".
  void ends(const std::string& name, int line, Severity severity, const std::string& message, ExitCode status,
            const Runs& runs) {
    findings.push_back({door.nameOnDisk(name), line, severity, message + ": " + endsWith(runs, status),
                        static_cast<int>(status), runs});
  }
  void add(std::vector<Finding> more) {
    for (Finding& finding : more) findings.push_back(std::move(finding));
  }
  // Runs `read` on the file; a read that fails ends the runs that read it (status 3), and is
  // reported as such rather than ending the check. False then.
  bool reading(const std::string& name, const Runs& runs, const std::function<void()>& read);
  bool readFailed(const std::string& name) const { return unreadable.count(name) > 0; }
};

void checkNames(CheckContext& context);         // names the door opens that differ only by letter case
void checkFossilRead(CheckContext& context);    // fossil.cfg, read before anything else
void checkConfig(CheckContext& context);        // vorantis.cfg
void checkThemeCount(CheckContext& context);    // theme 1, and the themes a run never picks
void checkLog(CheckContext& context);           // vorantis.log, at the first line a run writes
void checkFossilConfig(CheckContext& context);  // fossil.cfg and COM1, for remote runs
void checkPlainNotice(CheckContext& context);   // noansi.asc, for callers without ANSI
void checkThemes(CheckContext& context);        // each theme's logo and prompt lines
void checkScreens(CheckContext& context);       // the notice, the overlays, the goodbye

struct PromptTable;
// The prompt lines as the rotation draws them, each over the line before it (the first after the
// last): a line the door cuts at 255 bytes, and what the cut does to the line after it; a line
// that leaves part of the line before it on row 23.
void checkRotation(CheckContext& context, const std::string& name, const PromptTable& table);
// What an entry of ansi/ (any letter case) names as a theme file, "logo.aN" or "prompt.aN":
// kind 0 for a logo, 1 for a prompt file, -1 for any other name; number 1 to 99, or 0 for digits
// the door never opens (a leading zero, three digits or more).
struct ThemeFileName {
  int kind = -1;
  int number = 0;
};
ThemeFileName themeFileName(const std::string& name);
// The names in a folder (without "." and ".."); none when it cannot be listed.
std::vector<std::string> folderNames(const std::string& folder);

// Scans a screen file played from a blank screen (the logo, the notice, the goodbye).
void checkScreenFile(CheckContext& context, const std::string& name);

// How a file's lines end, counted up to the 0x1A or the end that ends its text.
struct LineEnds {
  long cr = 0, lf = 0;
  bool lfOnly() const { return lf > 0 && cr == 0; }
};
LineEnds countLineEnds(InputFile& file);
// Why a run could not append to the log (the door's own answer, as the check's account; named
// when given: "... (as bbs)"); empty when it could.
std::string logProblem(const DoorSandbox& door, const std::string& account);
// What a run that needs the file is told in a finding: why it cannot be opened.
std::string whyNotOpened(const DoorSandbox& door, const std::string& name);
