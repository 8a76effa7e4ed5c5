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
// Every flag here is set from signal handlers and is safe to read at any time. Each of the
// signals above also wakes the waits (wakeDescriptor), so that no wait outlasts a stop.
#include <cstdint>
#include <functional>

void installSignalHandlers();

// Registers an async-signal-safe restore that a fatal signal runs before the process dies, the
// newest first. Registering the same function again does nothing; at most a few are kept.
void addFatalRestore(void (*restore)());

// Whether the run is remote (set by the run flow once the command line is read; local until then).
void setRemoteRun(bool remote);
bool remoteRun();

// Ctrl-Break (async-signal-safe): SIGINT, SIGTERM and a local SIGHUP request it, and so may the
// operator's keyboard. The console acts on it at its next putChar or nextKey and takes it back
// then; until then every wait ends at once.
void requestBreak();
bool breakRequested();
// True, and no longer requested, when a break was requested.
bool takeBreakRequest();

// SIGTERM (or SIGHUP in a local run) arrived.
bool terminationRequested();
// SIGHUP arrived during a remote run: the caller's line has been hung up.
bool hangUpSignalled();
// A link saw its connection end. Like SIGHUP, it ends the door's sleeps from now on: the caller
// is gone, nothing is worth waiting for.
void noteLineDropped();
bool lineDropped();

// Readable whenever a signal above (or wakeWaits) has come since the last clearWakes: every wait
// polls it beside the descriptors it waits on.
int wakeDescriptor();
void clearWakes();
// Makes the waits look up (async-signal-safe): a resize to paint, say.
void wakeWaits();

// How a call made by callUntilStop ended.
enum class StoppableCall { Done, Failed, Stopped, TimedOut };
// Makes the blocking system call `call` (one that a signal interrupts with -1 and EINTR, such
// as flock(LOCK_EX)) until it succeeds (Done), fails otherwise (Failed, errno kept), a break is
// requested (Stopped; the request is left to be taken), or `limitMicros` of the monotonic clock
// have passed (TimedOut). The call blocks in the kernel and wakes when its event comes. A stop
// during the call, or one that comes just before the call has entered the kernel, interrupts it
// within a millisecond (a SIGALRM timer aimed at the calling thread), so no stop is lost; so
// does the limit.
StoppableCall callUntilStop(const std::function<int()>& call, std::uint64_t limitMicros);

// Clears every flag above, a requested break included (tests).
void resetSignalFlags();
