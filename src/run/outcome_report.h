#pragma once
// How a call ended, in one word, for the front door that started the door: the exit status alone
// cannot tell a caller who chose to log off from one who hung up or never answered the probe
// (all 99). The run flow notes why it drops the line; at the end, the word goes to the
// descriptor named by VORANTIS_OUTCOME_FD, and nowhere when the variable is not set.
//
// Words: logged-on (100), logged-off, hung-up, no-answer (99), stopped (255), fault (any other).
#include "common/exit_code.h"

enum class LineDrop { HungUp, LoggedOff, NoAnswer };

// Called by the run flow as it ends a run with 99; the last note counts.
void noteLineDrop(LineDrop why);
// Forgets the note, at the start of a run.
void forgetLineDrop();
// The word for a run that ended with `code`.
const char* outcomeWord(ExitCode code);
// Writes the word and a newline to the descriptor that `variable` (VORANTIS_OUTCOME_FD's value,
// or null) names: only a descriptor from 3 up that is open on a pipe or a regular file, never the
// standard streams nor a socket or terminal (which may be the caller's line).
void reportOutcome(ExitCode code, const char* variable);
