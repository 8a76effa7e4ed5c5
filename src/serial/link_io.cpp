#include "serial/link_io.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/signals.h"

FdKind kindOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return FdKind::Other;
  if (S_ISSOCK(info.st_mode)) return FdKind::Socket;
  if (S_ISFIFO(info.st_mode)) return FdKind::Pipe;
  if (::isatty(fd) == 1) return FdKind::Terminal;
  return FdKind::Other;
}

namespace {

// EAGAIN and EINTR only mean "not now"; every other failure is the end of the connection.
IoResult settle(ssize_t n) {
  if (n > 0) return {static_cast<std::size_t>(n), false};
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return {};
  return {0, true};
}

}  // namespace

IoResult readSome(int fd, FdKind kind, std::uint8_t* into, std::size_t room) {
  if (room == 0) return {};
  const ssize_t n = kind == FdKind::Socket ? ::recv(fd, into, room, MSG_DONTWAIT) : ::read(fd, into, room);
  return settle(n);  // 0 is the end of input: a closed socket or pipe, a hung-up terminal
}

IoResult writeSome(int fd, FdKind kind, const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return {};
  const ssize_t n =
      kind == FdKind::Socket ? ::send(fd, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL) : ::write(fd, bytes, count);
  if (n == 0) return {};  // nothing taken is not an end
  return settle(n);
}

int kernelQueued(int fd, FdKind kind) {
  int queued = 0;
  switch (kind) {
    case FdKind::Socket:
      // Unsent bytes of a TCP socket; a local socket knows only what its peer has not read yet.
      if (::ioctl(fd, SIOCOUTQNSD, &queued) != 0 && ::ioctl(fd, SIOCOUTQ, &queued) != 0) return 0;
      break;
    case FdKind::Pipe:
      if (::ioctl(fd, FIONREAD, &queued) != 0) return 0;
      break;
    case FdKind::Terminal:
      if (::ioctl(fd, TIOCOUTQ, &queued) != 0) return 0;
      break;
    case FdKind::Other:
      return 0;
  }
  return std::max(queued, 0);
}

bool descriptorBroken(int fd) {
  pollfd p{fd, 0, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

std::uint64_t terminalDrainMicros(int fd) {
  int queued = 0;
  termios settings{};
  if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0 || ::tcgetattr(fd, &settings) != 0) return 0;
  static const struct {
    speed_t code;
    std::uint32_t bitsPerSecond;
  } kSpeeds[] = {{B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
                 {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
                 {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
                 {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
  const speed_t speed = ::cfgetospeed(&settings);
  for (const auto& known : kSpeeds) {
    // Ten bits a byte: start, eight data bits, stop.
    if (known.code == speed) return static_cast<std::uint64_t>(queued) * 10u * 1000000u / known.bitsPerSecond + 1;
  }
  return 0;
}

namespace {

// What was changed on each held descriptor, in the order taken. A fixed table, so that the
// restore at exit and in a signal handler needs no allocation and no lock. Given back last
// first: fd 0 and fd 1 often share one open file and one terminal, and the second hold saw the
// first's changes, so only that order ends with what was found.
struct Held {
  int fd = -1;
  int flags = 0;
  bool terminal = false;
  termios settings{};
  bool tcp = false;  // a TCP socket: its options, not its flags, were changed
  int noDelay = 0;
  int notSentLowWater = 0;
  int cork = 0;
};
constexpr int kMaxHeld = 8;
Held held[kMaxHeld];
volatile int heldCount = 0;

void giveBack(const Held& h) {
  if (h.tcp) {
    ::setsockopt(h.fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &h.notSentLowWater, sizeof h.notSentLowWater);
    ::setsockopt(h.fd, IPPROTO_TCP, TCP_NODELAY, &h.noDelay, sizeof h.noDelay);
    ::setsockopt(h.fd, IPPROTO_TCP, TCP_CORK, &h.cork, sizeof h.cork);
    return;
  }
  if (h.terminal) ::tcsetattr(h.fd, TCSANOW, &h.settings);
  ::fcntl(h.fd, F_SETFL, h.flags);
}

void registerRestores() {
  static const bool registered = std::atexit([] { restoreLinkTerminals(); }) == 0;
  (void)registered;
  addFatalRestore([] { restoreLinkTerminals(); });  // a crash gives the board's terminal back too
}

bool isHeld(int fd) {
  for (int i = 0; i < heldCount; ++i)
    if (held[i].fd == fd) return true;
  return false;
}

}  // namespace

bool holdDescriptor(int fd, const termios* raw, const termios* restore) {
  registerRestores();
  if (isHeld(fd)) return true;  // already held: the first settings are what to give back
  if (heldCount == kMaxHeld) return false;
  Held h;
  h.fd = fd;
  h.flags = ::fcntl(fd, F_GETFL);
  if (h.flags < 0) return false;
  if (raw != nullptr) {
    if (restore != nullptr) {
      h.settings = *restore;
    } else if (::tcgetattr(fd, &h.settings) != 0) {
      return false;
    }
    h.terminal = true;
  }
  held[heldCount] = h;
  heldCount = heldCount + 1;  // recorded before anything changes, so a signal restores it too
  if (::fcntl(fd, F_SETFL, h.flags | O_NONBLOCK) != 0 || (raw != nullptr && ::tcsetattr(fd, TCSANOW, raw) != 0)) {
    releaseDescriptor(fd);
    return false;
  }
  return true;
}

int holdTcpSocket(int fd) {
  int protocol = 0;
  socklen_t length = sizeof protocol;
  if (::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0 || protocol != IPPROTO_TCP) return 0;
  int segment = 0;
  length = sizeof segment;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, &length) != 0 || segment <= 0) return 0;
  registerRestores();
  if (isHeld(fd)) return segment;
  if (heldCount == kMaxHeld) return 0;
  Held h;
  h.fd = fd;
  h.tcp = true;
  length = sizeof h.noDelay;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &h.noDelay, &length) != 0) return 0;
  length = sizeof h.notSentLowWater;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &h.notSentLowWater, &length) != 0) return 0;
  length = sizeof h.cork;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_CORK, &h.cork, &length) != 0) return 0;
  held[heldCount] = h;
  heldCount = heldCount + 1;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  holdTcpSmallWrites(fd, false);
  if (!setTcpDrainMark(fd, tcpUnsentAllowed(segment))) {
    releaseDescriptor(fd);
    return 0;
  }
  return segment;
}

bool holdTcpSmallWrites(int fd, bool hold) {
  const int cork = hold ? 1 : 0;
  return ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &cork, sizeof cork) == 0;
}

int tcpUnsentAllowed(int segment) { return std::min(4 * segment, 8192); }

bool setTcpDrainMark(int fd, int unsentBelow) {
  const int lowWater = 2 * unsentBelow;
  return ::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowWater, sizeof lowWater) == 0;
}

void releaseDescriptor(int fd) {
  for (int i = heldCount - 1; i >= 0; --i) {
    if (held[i].fd != fd) continue;
    giveBack(held[i]);
    for (int j = i; j + 1 < heldCount; ++j) held[j] = held[j + 1];
    heldCount = heldCount - 1;
    return;
  }
}

void restoreLinkTerminals() noexcept {
  const int saved = errno;  // a signal handler must leave errno as it found it
  for (int i = heldCount - 1; i >= 0; --i) giveBack(held[i]);
  heldCount = 0;
  errno = saved;
}
