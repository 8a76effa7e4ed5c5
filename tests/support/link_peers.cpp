/*
 * Opens both ends of a real kernel link and plays the caller on one of them. The constructor
 * connects the two sides, then starts a thread running readLoop, which gathers what arrives into
 * received_ under mutex_. The atomics stalled_, stop_ and ended_ carry control and state between
 * that thread and the test's. Writing happens on the test's own thread. Both hangUp and the
 * destructor join the reader before they close the descriptors it polls.
 */
#include "support/link_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("link peer: ") + what);
}

}  // namespace

bool waitFor(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  // POLLHUP and POLLERR are reported by poll even when not asked for, and count as arrival here,
  // so a wait for input also ends when the far end has gone.
  return ::poll(&p, 1, ms) == 1 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

LinkPeer::LinkPeer(Kind kind) : kind_(kind) {
  switch (kind) {
    case Kind::Pty: {
      const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      // The device can be opened only after grantpt and unlockpt. O_NOCTTY keeps the terminal from
      // becoming the test process's controlling one.
      check(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0, "pseudo-terminal");
      device_ = ::ptsname(master);
      // The board's own hold on the line, which a door's link shares.
      doorIn_ = doorOut_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      check(doorIn_ >= 0, "pseudo-terminal device");
      callerIn_ = callerOut_ = master;
      break;
    }
    case Kind::Socket: {
      const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
      socklen_t length = sizeof address;
      // The port is still 0 here, so bind lets the kernel pick one; getsockname writes it back
      // into `address`, which the connect below uses.
      check(listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(listener, 1) == 0 &&
                ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0,
            "listening socket");
      callerIn_ = callerOut_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // Fixed, small buffers: the kernel does not grow them while a stalled caller backs up.
      const int size = 64 * 1024;
      ::setsockopt(callerIn_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
      // The listen backlog completes the handshake, so connect returns although accept is only
      // called afterwards on this same thread.
      check(::connect(callerIn_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "connect");
      doorIn_ = doorOut_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      ::close(listener);
      check(doorIn_ >= 0, "accept");
      ::setsockopt(doorIn_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      break;
    }
    case Kind::SocketPair: {
      int ends[2];
      check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "socket pair");
      callerIn_ = callerOut_ = ends[0];
      doorIn_ = doorOut_ = ends[1];
      const int size = 64 * 1024;
      ::setsockopt(doorIn_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      break;
    }
    case Kind::Pipes: {
      int toDoor[2], fromDoor[2];
      check(::pipe2(toDoor, O_CLOEXEC) == 0 && ::pipe2(fromDoor, O_CLOEXEC) == 0, "pipes");
      // In each pipe [0] is the reading end and [1] the writing end, so the two pipes are crossed
      // to give one direction each.
      doorIn_ = toDoor[0];
      callerOut_ = toDoor[1];
      callerIn_ = fromDoor[0];
      doorOut_ = fromDoor[1];
      break;
    }
  }
  // Started last, because the reader uses callerIn_ at once.
  reader_ = std::thread([this] { readLoop(); });
}

LinkPeer::~LinkPeer() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  // Except for pipes, both members of a pair hold the same descriptor, which must be closed once;
  // after hangUp the caller's are -1 and skipped.
  for (const auto& [a, b] : {std::pair{callerIn_, callerOut_}, std::pair{doorIn_, doorOut_}}) {
    if (a >= 0) ::close(a);
    if (b >= 0 && b != a) ::close(b);
  }
}

void LinkPeer::readLoop() {
  char buffer[4096];
  while (!stop_) {
    // Published at the top of the loop, when the previous read has already been stored, so a stall
    // seen here means no read is under way.
    seenStall_ = stalled_ ? 1 : 0;
    // The wait is limited to 10 ms so that a stop or a stall is noticed soon even on a silent
    // line.
    if (stalled_ || ended_ || !waitFor(callerIn_, POLLIN, 10)) {
      if (stalled_ || ended_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    const ssize_t n = ::read(callerIn_, buffer, sizeof buffer);
    if (n <= 0) {
      // A pseudo-terminal master reports EIO, not end of file, once its device is closed
      // everywhere; a socket may report ECONNRESET.
      if (n == 0 || errno == EIO || errno == ECONNRESET) ended_ = true;
      continue;
    }
    std::lock_guard lock(mutex_);
    received_.append(buffer, static_cast<std::size_t>(n));
  }
}

void LinkPeer::stall(bool stalled) {
  stalled_ = stalled;
  // Without this wait a read already begun could still drain bytes after stall(true) returned.
  while (reader_.joinable() && !stop_ && seenStall_ != (stalled ? 1 : 0))
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void LinkPeer::send(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes, so the rest is offered again from `done`.
    const ssize_t n = ::write(callerOut_, bytes.data() + done, bytes.size() - done);
    check(n > 0, "caller write");
    done += static_cast<std::size_t>(n);
  }
  check(waitFor(doorIn_, POLLIN, 2000), "bytes to reach the door");
}

std::size_t LinkPeer::sendWhatFits(std::string_view bytes) {
  // Returns 0 both when the buffer is full and when the send fails; MSG_NOSIGNAL keeps a closed
  // far end from raising SIGPIPE.
  const ssize_t n = ::send(callerOut_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::string LinkPeer::received(std::size_t atLeast, int patienceMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // At the deadline whatever has come is returned, even if shorter than `atLeast`; with 0 the
      // first pass returns at once.
      if (received_.size() >= atLeast || std::chrono::steady_clock::now() >= deadline) return received_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void LinkPeer::hangUp() {
  stop_ = true;
  reader_.join();
  ::close(callerIn_);
  if (callerOut_ != callerIn_) ::close(callerOut_);
  // Marks them closed, so the destructor does not close numbers that may since belong to other
  // files.
  callerIn_ = callerOut_ = -1;
  check(waitFor(doorIn_, POLLIN | POLLRDHUP, 2000), "the hang-up to reach the door");
}

bool LinkPeer::sawEnd(int patienceMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
  while (!ended_ && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ended_;
}
