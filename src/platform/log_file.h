#pragma once
// The activity log on the host: which file a run may append to, and the append itself.
//
// The log is the name found beside the program whatever its letter case (file_names.h). A
// plain file is appended to, never through a symbolic link that someone else could have
// planted there: a link is followed (one level: a link to a link is refused) only when the link
// and the regular file it names have the same owner, so that a sysop who links several door
// directories to one shared log keeps that working. A link whose owner differs from its file's,
// a link to nothing (no file is ever created through a link), or a link to anything but a
// regular file is refused, and so is a log that is not a regular file. A missing log is created
// (never through a link, whoever made one meanwhile).
//
// Several nodes may share one log: an append waits for the advisory lock (flock) of the other
// nodes until it is free, and ends at once on a stop (Ctrl-Break, SIGTERM). The lock keeps the
// lines of concurrent nodes in order; it is never a reason to lose one. Anyone who can open the
// log can take the lock, so a lock that is not had in time (or cannot be taken at all) changes
// nothing but a line on standard error: the line is appended as always, in one O_APPEND write,
// which lands whole after whatever is there. A run waits for the lock for at most the
// limit in all: once it has waited that long, its later lines take the lock only when it is
// free at once.
#include <cstdint>
#include <string>
#include <string_view>

// How long a run waits, in all its appends, for a lock that another process holds: a node holds
// it for the moment of one line's append, so a lock held this long belongs to a process that is
// stuck, or that holds it on purpose.
constexpr std::uint64_t kLogLockLimitMicros = 5'000'000;

// Gives the run `limitMicros` of waiting for the lock afresh (a run starts with the limit above;
// tests give less).
void resetLogLockWait(std::uint64_t limitMicros = kLogLockLimitMicros);

// Why a run could not append to the log at `path` (as the door names it), or an empty
// text when it can; creates, locks and changes nothing.
std::string logOpenProblem(const std::string& path);

// Appends `bytes` to the log at `path` (as the door names it) in one write under the lock:
// drops an end-of-file mark (0x1A) among the log's last 128 bytes together with what follows it,
// writes, closes. A missing log is created with mode 0640 (before the umask). Ends the run with a
// one-line message: LogUnavailable for a log the rule above refuses or one that cannot be opened
// or created; Break ("^C", nothing written) for a stop during the wait for the lock; ReadFailed,
// WriteFailed, CloseFailed. A write that fails part way takes its part of the line out again.
void appendLogLine(const std::string& path, std::string_view bytes);

// The lock of the open log `fd` (named `path` in messages), as appendLogLine takes it: true when
// it is had; false, with one line on standard error ("vorantis: cannot lock the log PATH: held by
// another process for over 5 s; the line is appended without the lock"), when it is not. On a stop
// during the wait, closes `fd` and ends the run (Break).
bool lockLogFile(int fd, const std::string& path);
