// The host's own OS services: POSIX clocks, poll(), the path the program was started by, files
// found whatever their letter case (sysops bring DOS-era files in upper case), and the shared log
// (platform/log_file.h).
#include <fcntl.h>
#include <poll.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "common/exit_code.h"
#include "platform/file_names.h"
#include "platform/log_file.h"
#include "platform/os_services.h"
#include "platform/signals.h"

namespace {

[[noreturn]] void fail(ExitCode code, const char* what, const std::string& path, const char* reason) {
  endRun(code, std::string("vorantis: cannot ") + what + " " + path + ": " + reason);
}

[[noreturn]] void fail(ExitCode code, const char* what, const std::string& path, int err) {
  fail(code, what, path, std::strerror(err));
}

// Opens a file the door may use: a regular file only. A FIFO, a device or a directory would
// block the open or a read, or never end, so it counts as a file that cannot be opened; the
// open itself never blocks (O_NONBLOCK until the file is known to be regular). -1 with errno set
// (0 for a file that is not regular) on failure.
int openRegular(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) return -1;
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const int status = regular ? ::fcntl(fd, F_GETFL) : -1;
  if (!regular || status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    ::close(fd);
    errno = 0;
    return -1;
  }
  return fd;
}

class PosixInputFile final : public InputFile {
 public:
  PosixInputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixInputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() override {
    const int byte = peek();
    if (byte >= 0) ++next_;
    return byte;
  }
  int peek() override {
    if (next_ == end_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[next_]);
  }
  void close() override {
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) fail(ExitCode::CloseFailed, "close", path_, errno);
  }

 private:
  bool fill() {
    if (fd_ < 0) return false;
    for (;;) {
      const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
      if (got > 0) {
        next_ = 0;
        end_ = static_cast<std::size_t>(got);
        return true;
      }
      if (got == 0) return false;
      if (errno != EINTR) fail(ExitCode::ReadFailed, "read", path_, errno);
    }
  }

  int fd_;
  std::string path_;
  char buffer_[4096];
  std::size_t next_ = 0;
  std::size_t end_ = 0;
};

class PosixOsServices final : public OsServices {
 public:
  // A drain on a local socket looks again after tens of microseconds (nothing tells when its
  // reader has read): the kernel's default timer slack of 50 us would stretch every such look.
  PosixOsServices() { ::prctl(PR_SET_TIMERSLACK, 1000UL); }

  LocalTime localTime() override {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
  }

  std::uint64_t monotonicMicros() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
  }

  void sleepMicros(std::uint64_t micros) override {
    const std::uint64_t deadline = monotonicMicros() + micros;
    // Copied: a watcher told may change what is watched.
    sleepers_.clear();
    for (const Watch& w : watched_)
      if (w.watcher != nullptr && std::find(sleepers_.begin(), sleepers_.end(), w.watcher) == sleepers_.end())
        sleepers_.push_back(w.watcher);
    for (DescriptorWatcher* watcher : sleepers_) watcher->sleepBegins();
    wait(deadline, false);
  }

  void idleWait(std::uint64_t untilMicros) override { wait(untilMicros, true); }

  void watchDescriptor(int fd, short pollEvents, DescriptorWatcher* watcher) override {
    for (Watch& w : watched_) {
      if (w.fd == fd) {
        w.events = pollEvents;
        w.watcher = watcher;
        return;
      }
    }
    watched_.push_back(Watch{fd, pollEvents, watcher});
  }

  void unwatchDescriptor(int fd) override {
    std::erase_if(watched_, [fd](const Watch& w) { return w.fd == fd; });
  }

  // The path the program was started by, link and all: one installed binary serves every door
  // directory that holds a symbolic link to it. Made absolute once, against the start directory,
  // so that every call of the run gives the same answer.
  std::string programPath() override {
    static const std::string path = startedPath();
    return path;
  }

  std::uint64_t randomSeed() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
  }

  std::unique_ptr<InputFile> openForReading(const std::string& path) override {
    const std::string found = findFileName(path);
    const int fd = openRegular(found, O_RDONLY);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixInputFile>(fd, found);
  }

  void appendToLog(const std::string& path, std::string_view bytes) override { appendLogLine(path, bytes); }

 private:
  static std::string startedPath() {
    const char* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    struct stat info {};
    // No name, or one that is gone (a program started from a descriptor closed on exec): the
    // program file itself.
    if (started == nullptr || *started == '\0' || ::stat(started, &info) != 0) return resolvedPath();
    std::filesystem::path path(started);
    if (path.is_relative()) {
      std::error_code error;
      const std::filesystem::path start = std::filesystem::current_path(error);
      if (error) return resolvedPath();
      path = start / path;
    }
    // "./vorantis" is named without its "." in the log; ".." stays, a link may lie before it.
    std::filesystem::path tidy;
    for (const auto& part : path) {
      if (part != "." && !part.empty()) tidy /= part;
    }
    return tidy.string();
  }

  static std::string resolvedPath() {
    std::vector<char> buffer(4096);
    const ssize_t got = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (got <= 0) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(got));
  }

  struct Watch {
    int fd;
    short events;
    DescriptorWatcher* watcher;
  };

  // One poll() on the wake descriptor and every watched one, again and again until the deadline;
  // ready descriptors are served by their watchers. An idle wait ends on the first news, a sleep
  // only on a stop or a hang-up.
  void wait(std::uint64_t deadline, bool endOnNews) {
    // A descriptor whose watcher twice in a row found nothing to do when it was ready (a hang-up
    // it cannot act on yet) would make every poll() return at once: it sits out the rest of this
    // wait. (Once may be a readiness the watcher has just stopped asking for.)
    muted_.clear();
    idleServes_.clear();
    for (;;) {
      if (breakRequested() || (!endOnNews && (hangUpSignalled() || lineDropped()))) return;
      const std::uint64_t now = monotonicMicros();
      if (deadline != kNoDeadline && now >= deadline) return;
      polled_.clear();
      polled_.push_back(pollfd{wakeDescriptor(), POLLIN, 0});
      for (const Watch& w : watched_) {
        if (std::find(muted_.begin(), muted_.end(), w.fd) == muted_.end()) polled_.push_back(pollfd{w.fd, w.events, 0});
      }
      timespec timeout{};
      if (deadline != kNoDeadline) {
        const std::uint64_t left = deadline - now;
        timeout = {static_cast<time_t>(left / 1000000u), static_cast<long>(left % 1000000u) * 1000L};
      }
      const int ready = ::ppoll(polled_.data(), polled_.size(), deadline == kNoDeadline ? nullptr : &timeout, nullptr);
      if (ready <= 0) continue;  // time up, or a signal: looked at above
      bool news = false;
      if (polled_[0].revents != 0) {
        clearWakes();
        news = true;  // a signal, a resize: the door should look again
      }
      for (std::size_t i = 1; i < polled_.size(); ++i) {
        if (polled_[i].revents == 0) continue;
        // A watcher served before may have changed what is watched.
        const auto still =
            std::find_if(watched_.begin(), watched_.end(), [&](const Watch& w) { return w.fd == polled_[i].fd; });
        if (still == watched_.end() || still->watcher == nullptr) continue;
        const int fd = polled_[i].fd;
        const auto idle = std::find(idleServes_.begin(), idleServes_.end(), fd);
        if (still->watcher->serve()) {
          news = true;
          if (idle != idleServes_.end()) idleServes_.erase(idle);
        } else if (idle == idleServes_.end()) {
          idleServes_.push_back(fd);
        } else {
          muted_.push_back(fd);
        }
      }
      if (news && endOnNews) return;
    }
  }

  std::vector<Watch> watched_;
  std::vector<pollfd> polled_;
  std::vector<int> muted_;
  std::vector<int> idleServes_;  // served once without news, in this wait
  std::vector<DescriptorWatcher*> sleepers_;
};

OsServices* installed = nullptr;

}  // namespace

OsServices& hostOsServices() {
  static PosixOsServices services;
  return services;
}

OsServices& os() { return installed != nullptr ? *installed : hostOsServices(); }

void installOsServices(OsServices* services) { installed = services; }
