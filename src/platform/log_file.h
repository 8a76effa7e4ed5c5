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
// nodes until it is free, ends at once on a stop (Ctrl-Break, SIGTERM), and gives up once the
// lock has been held for longer than the limit.
#include <cstdint>
#include <string>
#include <string_view>

// How long an append waits for a lock that another node holds before the run ends: a node holds
// it for the moment of one line's append, so a lock held this long belongs to a node that is
// stuck.
constexpr std::uint64_t kLogLockLimitMicros = 5'000'000;

// Why a run could not append to the log at `path` (as the door names it), or an empty
// text when it can; creates, locks and changes nothing.
std::string logOpenProblem(const std::string& path);

// Appends `bytes` to the log at `path` (as the door names it) in one write under the lock:
// drops an end-of-file mark (0x1A) among the log's last 128 bytes together with what follows it,
// writes, closes. Ends the run with a one-line message: LogUnavailable for a log the rule above
// refuses, one that cannot be opened or created, or a lock held past `lockLimitMicros`; Break
// ("^C", nothing written) for a stop during the wait; ReadFailed, WriteFailed, CloseFailed. A
// write that fails part way takes its part of the line out again.
void appendLogLine(const std::string& path, std::string_view bytes,
                   std::uint64_t lockLimitMicros = kLogLockLimitMicros);

// The wait for the lock of the open log `fd` (named `path` in messages), as appendLogLine
// makes it: on a failure, a stop or the limit, closes `fd` and ends the run as said there.
void lockLogFile(int fd, const std::string& path, std::uint64_t lockLimitMicros = kLogLockLimitMicros);
