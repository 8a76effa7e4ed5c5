// The stream links: the door's standard input and output, or an inherited socket. What a board
// hands a door today is a pseudo-terminal, a pipe or a socket, none of which carries modem
// status lines, so carrier is the connection itself: it is there until the connection ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/os_services.h"
#include "serial/link_channel.h"
#include "serial/link_io.h"

namespace {

bool sameTerminal(int a, int b) {
  struct stat sa {
  }, sb{};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// One terminal or one socket behind both descriptors (a board's usual hand-over).
bool sameFile(int a, int b) {
  struct stat sa {
  }, sb{};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino &&
         (S_ISCHR(sa.st_mode) || S_ISSOCK(sa.st_mode));
}

void ignoreBrokenPipes() {
  struct sigaction current {};
  if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) ::signal(SIGPIPE, SIG_IGN);
}

bool connectedStreamSocket(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM &&
         ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
}

class StreamChannel final : public LinkChannel {
 public:
  StreamChannel(int inFd, int outFd, bool mustBeSocket) : in_(inFd), out_(outFd), mustBeSocket_(mustBeSocket) {}
  ~StreamChannel() override { release(); }

  bool open(std::string& reason) override {
    if (open_) return true;
    for (const int fd : {in_, out_}) {
      if (::fcntl(fd, F_GETFD) < 0) {
        reason = "descriptor " + std::to_string(fd) + " is not open";
        return false;
      }
    }
    inKind_ = kindOf(in_);
    outKind_ = kindOf(out_);
    sameFile_ = in_ == out_ || sameFile(in_, out_);
    if (mustBeSocket_ && !connectedStreamSocket(in_)) {
      reason = "descriptor " + std::to_string(in_) + " is not a connected stream socket";
      return false;
    }
    // A board hands the door a terminal in cooked mode with echo on: the caller's keys must come
    // one by one and unechoed, CR must stay CR, and the door's CR LF must pass untouched.
    if (!hold(in_, inKind_, true) || (out_ != in_ && !hold(out_, outKind_, !sameTerminal(in_, out_)))) {
      reason = "cannot take over the descriptors";
      releaseDescriptor(out_);
      releaseDescriptor(in_);
      return false;
    }
    // A pipe or a terminal has no per-call MSG_NOSIGNAL: a write after the reader has gone must
    // be an EPIPE (a lost carrier), never the signal that would kill the door.
    if (outKind_ != FdKind::Socket) ignoreBrokenPipes();
    segment_ = outKind_ == FdKind::Socket ? holdTcpSocket(out_) : 0;
    drainBelow_ = segment_ > 0 ? tcpUnsentAllowed(segment_) : 1;
    open_ = true;
    return true;
  }

  void release() override {
    if (!open_) return;
    open_ = false;
    watch(nullptr, false, false);
    releaseDescriptor(out_);  // the reverse of the holds
    releaseDescriptor(in_);
  }

  IoResult read(std::uint8_t* into, std::size_t room) override {
    // An output whose reader has gone ends the connection even before the door writes to it.
    // (When both are one terminal or one socket, the input side tells already.)
    if (!sameFile_ && outKind_ != FdKind::Other && descriptorBroken(out_)) return {0, true};
    return readSome(in_, inKind_, into, room);
  }

  IoResult write(const std::uint8_t* bytes, std::size_t count) override {
    const IoResult put = writeSome(out_, outKind_, bytes, count);
    queuedAtMost_ += put.bytes;
    return put;
  }

  std::optional<bool> modemCarrier() override { return std::nullopt; }
  bool kernelOutputDrained() override {
    // Only writes add to the kernel's queue, so while what it held at the last look and what
    // was written since stay below the mark, it is below without asking (a line that keeps up
    // costs no look at every line end).
    if (queuedAtMost_ < static_cast<std::size_t>(drainBelow_)) return true;
    queuedAtMost_ = static_cast<std::size_t>(kernelQueued(out_, outKind_));
    return queuedAtMost_ < static_cast<std::size_t>(drainBelow_);
  }
  void drainWhole() override {
    if (segment_ > 0 && drainBelow_ > 1 && setTcpDrainMark(out_, 1)) drainBelow_ = 1;
  }
  void holdSmallWrites(bool hold) override {
    // Only where a drain lets four whole segments wait: what is kept back, less than one, then
    // never holds a drain. Loopback's segments are larger than the drain's allowance; kept back,
    // a rest would hold the drain until the kernel's own bound ran out.
    if (segment_ > 0 && 4 * segment_ <= tcpUnsentAllowed(segment_)) holdTcpSmallWrites(out_, hold);
  }

  bool lowerDtr() override {
    // A plain close would do nothing while the board still holds its copy of the socket.
    if (inKind_ == FdKind::Socket) ::shutdown(in_, SHUT_RDWR);
    if (out_ != in_ && outKind_ == FdKind::Socket) ::shutdown(out_, SHUT_RDWR);
    return false;  // a terminal or a pipe cannot be hung up from here: the board acts on the exit status
  }
  void raiseDtr() override {}

  void discardKernelOutput() override {
    if (outKind_ == FdKind::Terminal) ::tcflush(out_, TCOFLUSH);
  }
  void discardKernelInput() override {
    if (inKind_ == FdKind::Terminal) ::tcflush(in_, TCIFLUSH);
  }

  DrainWake drainWake() override { return {segment_ > 0, 0}; }

  void watch(DescriptorWatcher* watcher, bool input, bool output) override {
    if (watcher == nullptr) {
      os().unwatchDescriptor(in_);
      os().unwatchDescriptor(out_);
      return;
    }
    // Unread input keeps a descriptor ready: it is watched only while the link can take it.
    // A hang-up is reported all the same.
    const short in = input ? POLLIN | POLLRDHUP : 0;
    const short out = output ? POLLOUT : 0;
    if (in_ == out_) {
      os().watchDescriptor(in_, static_cast<short>(in | out), watcher);
    } else {
      os().watchDescriptor(in_, in, watcher);
      os().watchDescriptor(out_, out, watcher);
    }
  }

 private:
  static bool hold(int fd, FdKind kind, bool setRaw) {
    if (kind == FdKind::Socket) return true;  // per-call flags: nothing to change
    if (kind != FdKind::Terminal || !setRaw) return holdDescriptor(fd, nullptr);
    termios raw{};
    if (::tcgetattr(fd, &raw) != 0) return false;
    ::cfmakeraw(&raw);  // keeps the line speed
    return holdDescriptor(fd, &raw);
  }

  int in_;
  int out_;
  bool mustBeSocket_;
  bool open_ = false;
  FdKind inKind_ = FdKind::Other;
  FdKind outKind_ = FdKind::Other;
  bool sameFile_ = false;
  int segment_ = 0;               // a held TCP socket's MSS: POLLOUT means fewer than drainBelow_ bytes are unsent
  int drainBelow_ = 1;            // the kernel's output counts as drained below this many bytes
  std::size_t queuedAtMost_ = 0;  // what the kernel holds at most: at the last look, and written since
};

}  // namespace

std::unique_ptr<LinkChannel> makeStdioChannel() { return makeStreamChannel(STDIN_FILENO, STDOUT_FILENO); }

std::unique_ptr<LinkChannel> makeStreamChannel(int inFd, int outFd, bool mustBeSocket) {
  return std::make_unique<StreamChannel>(inFd, outFd, mustBeSocket);
}
