#pragma once
// The door's signal handling, installed once by main before the run:
// - SIGPIPE is ignored: a dropped link shows up as a carrier loss, not as a crash.
// - SIGINT (Ctrl-C at the operator's terminal) is Ctrl-Break: requestBreak().
// - SIGTERM ends the run with 255 as Ctrl-Break does, and sets terminationRequested().
// - SIGHUP: in a remote run the caller's line is gone (hangUpSignalled(), read by the links as
//   a carrier loss); in a local run it is the operator's terminal going away, treated as SIGTERM.
// - Fatal signals (SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL, SIGQUIT, SIGTRAP, SIGSYS) run the
//   registered restores (the operator's terminal, a caller's terminal) and then take the action
//   that was in place before (normally the default: the process dies with the signal), so a
//   crash never leaves a terminal raw.
// Every flag here is set from signal handlers and is safe to read at any time.

void installSignalHandlers();

// Registers an async-signal-safe restore that a fatal signal runs before the process dies, the
// newest first. Registering the same function again does nothing; at most a few are kept.
void addFatalRestore(void (*restore)());

// Whether the run is remote (set by the run flow once the command line is read; local until then).
void setRemoteRun(bool remote);
bool remoteRun();

// SIGTERM (or SIGHUP in a local run) arrived: long waits may give up early.
bool terminationRequested();
// SIGHUP arrived during a remote run: the caller's line has been hung up.
bool hangUpSignalled();

// Clears the two flags above (tests).
void resetSignalFlags();
