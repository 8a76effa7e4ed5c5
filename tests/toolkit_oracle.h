#pragma once
// The door itself as the check's oracle: runs the door in-process on a door directory (the host's
// files and log, the door's own fossil.cfg loading as main does it, a hand-advanced clock, the
// operator's keys or a simulated caller on COM1) and gives the status it ends with, for each kind
// of run the check tells apart.
#include <string>
#include <vector>

#include "toolkit/finding.h"

// Every run the check tells apart, for a door directory of `themes` themes (theme 1 alone when
// there is none): local without an argument (log on, log off), local with 0, and a remote caller
// on COM1 with and without ANSI (log on, log off).
std::vector<RunCase> everyRun(int themes);

// The status the door ends `run` with on `directory` (with its trailing '/').
int doorStatus(const std::string& directory, const RunCase& run);

// What the check says `run` ends with: the first error (or predicting note or warning) that holds
// for it, else the run's own outcome: 99 for a caller without ANSI while the check is on, 99 for a
// log-off, 100 for a log-on.
int checkedStatus(const std::vector<Finding>& findings, const RunCase& run, bool ansiCheck);

// "remote ANSI caller, theme 2, log off".
std::string describe(const RunCase& run);

// Runs both on every run; one text per disagreement ("...: the door ends with 2, the check says 99").
// `runs`, when given, counts the runs made.
std::vector<std::string> disagreements(const std::string& directory, int* runs = nullptr);
