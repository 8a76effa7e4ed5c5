// The activity log on the host: the rule for what the log's name may lead to, applied without a
// race (every step works on what an earlier step opened, never on the name again), the wait for
// the shared lock, and the append.
#include "platform/log_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "common/exit_code.h"
#include "platform/file_names.h"
#include "platform/signals.h"

namespace {

// Never through a link, never blocking on a FIFO or a device, never taking a terminal.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
constexpr int kAppend = O_RDWR | O_APPEND;  // read too: the end-of-file mark is looked for
constexpr int kLook = O_PATH;
// Another node may create or replace the log while it is opened; after this many tries the
// name counts as one that cannot be opened.
constexpr int kOpenTries = 8;
// A new log is for its owner and group alone, as the door directory's tools make it: whoever can
// open it can take its lock, and the log is the sysop's record.
constexpr mode_t kLogMode = 0640;

// The run's wait for other processes' lock, in all, and what is left of it.
std::uint64_t lockWaitLimit = kLogLockLimitMicros;
std::uint64_t lockWaitLeft = kLogLockLimitMicros;

std::uint64_t monotonicMicros() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// One line on standard error, in one write; nothing more can be done when it fails.
void tellOperator(const std::string& text) {
  const std::string line = text + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

// A descriptor closed when it goes out of scope, unless released.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// What the log's name led to.
struct Opened {
  int fd = -1;           // the log's file, opened as asked
  bool missing = false;  // nothing there: the log is to be created
  bool changed = false;  // what is there changed while it was looked at: look again
  std::string problem;   // why it is refused or cannot be opened
};

Opened refused(std::string why) {
  Opened opened;
  opened.problem = std::move(why);
  return opened;
}

Opened openedAs(int fd) {
  Opened opened;
  opened.fd = fd;
  return opened;
}

Opened missingLog() {
  Opened opened;
  opened.missing = true;
  return opened;
}

Opened changedMeanwhile() {
  Opened opened;
  opened.changed = true;
  return opened;
}

Opened failedWith(int err) { return refused(err == EISDIR ? "not a regular file" : std::strerror(err)); }

std::string problemText(const char* what, const std::string& found, const std::string& reason) {
  return std::string("cannot ") + what + " " + found + ": " + reason;
}

[[noreturn]] void fail(ExitCode code, const char* what, const std::string& found, const std::string& reason) {
  endRun(code, "vorantis: " + problemText(what, found, reason));
}

// Whoever made the link chose its target: shown with its control bytes as a caret and a letter,
// so that it cannot act on the operator's terminal or forge a line on standard error.
std::string shown(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += '^';
      out += byte == 0x7F ? '?' : static_cast<char>(byte + 0x40);
    } else {
      out += c;
    }
  }
  return out;
}

std::string directoryOf(const std::string& found) {
  const std::size_t slash = found.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : found.substr(0, slash);
}

// Opens the file that the symbolic link `found` names, when the rule lets it: one level of link,
// to a regular file that has the link's owner. `how` as for openByRule.
Opened openThroughLink(const std::string& found, int how) {
  const OwnedFd link(::open(found.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (link.get() < 0) return errno == ENOENT ? changedMeanwhile() : failedWith(errno);
  struct stat linkInfo {};
  if (::fstat(link.get(), &linkInfo) != 0) return failedWith(errno);
  if (!S_ISLNK(linkInfo.st_mode)) return changedMeanwhile();
  char target[PATH_MAX + 1];
  const ssize_t length = ::readlinkat(link.get(), "", target, sizeof target - 1);
  if (length < 0) return failedWith(errno);
  if (length == PATH_MAX) return refused("a symbolic link to a name too long");  // cut: another name
  target[length] = '\0';
  const std::string named = shown(target);
  // A relative target is taken from the link's own directory, as the kernel would.
  const OwnedFd directory(::open(directoryOf(found).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) return failedWith(errno);
  OwnedFd file(::openat(directory.get(), target, how | kOpenFlags));
  const std::string linkTo = "a symbolic link to ";
  if (file.get() < 0) {
    if (errno == ENOENT) return refused(linkTo + "nothing (" + named + "); no log is created through a link");
    if (errno == ELOOP) return refused(linkTo + "another link (" + named + "); only one is followed");
    if (errno == EISDIR) return refused(linkTo + "something that is not a regular file (" + named + ")");
    return failedWith(errno);
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return failedWith(errno);
  if (S_ISLNK(info.st_mode)) return refused(linkTo + "another link (" + named + "); only one is followed");
  if (!S_ISREG(info.st_mode)) return refused(linkTo + "something that is not a regular file (" + named + ")");
  if (info.st_uid != linkInfo.st_uid) {
    return refused("a symbolic link owned by uid " + std::to_string(linkInfo.st_uid) + " to a file owned by uid " +
                   std::to_string(info.st_uid) + " (" + named + "); a link is followed only to its owner's file");
  }
  return openedAs(file.release());
}

// Opens the log's file at `found` by the rule: `how` is O_RDWR | O_APPEND to append, O_PATH to
// look only (which opens nothing for reading or writing, so it has no effect on the file).
Opened openByRule(const std::string& found, int how) {
  OwnedFd file(::open(found.c_str(), how | kOpenFlags));
  if (file.get() < 0) {
    if (errno == ELOOP) return openThroughLink(found, how);
    if (errno == ENOENT) return missingLog();
    return failedWith(errno);
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return failedWith(errno);
  if (S_ISLNK(info.st_mode)) return openThroughLink(found, how);  // O_PATH opens the link itself
  if (!S_ISREG(info.st_mode)) return refused("not a regular file");
  return openedAs(file.release());
}

// The log's file opened for appending, created when missing; ends the run when it cannot be.
int openForAppend(const std::string& found) {
  for (int tries = 0; tries < kOpenTries; ++tries) {
    Opened opened = openByRule(found, kAppend);
    if (!opened.problem.empty()) fail(ExitCode::LogUnavailable, "open the log", found, opened.problem);
    int fd = opened.fd;
    // O_EXCL: nothing that another node (or anyone) put there meanwhile is ever written through.
    if (opened.missing) fd = ::open(found.c_str(), kAppend | O_CREAT | O_EXCL | kOpenFlags, kLogMode);
    if (fd >= 0) {
      const int status = ::fcntl(fd, F_GETFL);
      if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd);
        fail(ExitCode::LogUnavailable, "open the log", found, std::strerror(err));
      }
      return fd;
    }
    if (opened.missing && errno != EEXIST) fail(ExitCode::LogUnavailable, "open the log", found, std::strerror(errno));
  }
  fail(ExitCode::LogUnavailable, "open the log", found, "it keeps changing while it is opened");
}

std::string durationText(std::uint64_t micros) {
  if (micros % 1000000u == 0) return std::to_string(micros / 1000000u) + " s";
  return std::to_string(micros / 1000u) + " ms";
}

// The log may end in a DOS end-of-file mark; the new line must follow the text, not the mark.
// Returns where the new line begins.
template <typename Fail>
off_t cutEndOfFileMark(int fd, Fail& failAndClose) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) failAndClose(ExitCode::ReadFailed, "read the log");
  const off_t size = info.st_size;
  const off_t start = size > 128 ? size - 128 : 0;
  char tail[128];
  const ssize_t got = ::pread(fd, tail, static_cast<std::size_t>(size - start), start);
  if (got < 0) failAndClose(ExitCode::ReadFailed, "read the log");
  const void* mark = std::memchr(tail, 0x1A, static_cast<std::size_t>(got));
  if (mark == nullptr) return size;
  const off_t cut = start + (static_cast<const char*>(mark) - tail);
  if (::ftruncate(fd, cut) != 0) failAndClose(ExitCode::WriteFailed, "cut the log");
  return cut;
}

}  // namespace

void resetLogLockWait(std::uint64_t limitMicros) {
  lockWaitLimit = limitMicros;
  lockWaitLeft = limitMicros;
}

std::string logOpenProblem(const std::string& path) {
  const std::string found = findFileName(path);
  for (int tries = 0; tries < kOpenTries; ++tries) {
    const Opened opened = openByRule(found, kLook);
    if (!opened.problem.empty()) return problemText("open the log", found, opened.problem);
    if (opened.fd >= 0) {
      const OwnedFd file(opened.fd);
      if (::faccessat(file.get(), "", R_OK | W_OK, AT_EMPTY_PATH) != 0) {
        return problemText("open the log", found, std::strerror(errno));
      }
      return {};
    }
    if (opened.missing) {
      if (::access(directoryOf(found).c_str(), W_OK | X_OK) != 0) {
        return problemText("open the log", found, std::strerror(errno));
      }
      return {};
    }
  }
  return problemText("open the log", found, "it keeps changing while it is opened");
}

bool lockLogFile(int fd, const std::string& path) {
  // Nobody holding it is the usual case, and costs no timer.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  std::string why;
  if (errno != EWOULDBLOCK && errno != EINTR) {
    why = std::strerror(errno);
  } else if (lockWaitLeft == 0) {
    why = "still held by another process";  // this run has waited its time already
  } else {
    const std::uint64_t start = monotonicMicros();
    const StoppableCall end = callUntilStop([fd] { return ::flock(fd, LOCK_EX); }, lockWaitLeft);
    const int err = errno;
    const std::uint64_t waited = monotonicMicros() - start;
    lockWaitLeft = end == StoppableCall::TimedOut ? 0 : lockWaitLeft - std::min(waited, lockWaitLeft);
    switch (end) {
      case StoppableCall::Done:
        return true;
      case StoppableCall::Stopped:
        ::close(fd);
        takeBreakRequest();
        endRun(ExitCode::Break, "^C");
      case StoppableCall::TimedOut:
        why = "held by another process for over " + durationText(lockWaitLimit);
        break;
      case StoppableCall::Failed:
        why = std::strerror(err);
        break;
    }
  }
  tellOperator("vorantis: " + problemText("lock the log", shown(path), why) +
               "; the line is appended without the lock");
  return false;
}

void appendLogLine(const std::string& path, std::string_view bytes) {
  const std::string found = findFileName(path);
  const int fd = openForAppend(found);
  // Several nodes may share one log: the mark check, the cut and the append are one step. A lock
  // that cannot be had changes nothing else: the line is one write with O_APPEND all the same.
  lockLogFile(fd, found);
  const auto failAndClose = [&](ExitCode code, const char* what) {
    const int err = errno;
    ::close(fd);
    fail(code, what, found, std::strerror(err));
  };
  const off_t end = cutEndOfFileMark(fd, failAndClose);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Part of the line may be in: take it out again, so the log holds whole lines only.
      const int err = n < 0 ? errno : EIO;
      if (written > 0 && ::ftruncate(fd, end) != 0) {
        // Nothing more can be done; the write's own failure is the one reported.
      }
      errno = err;
      failAndClose(ExitCode::WriteFailed, "write the log");
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) fail(ExitCode::CloseFailed, "close the log", found, std::strerror(errno));
}
