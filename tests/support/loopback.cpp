#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A socket bound to a port the kernel picks; the port through `port`.
int boundSocket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

int freeLoopbackPort() {
  // The socket never listened or connected, so closing it frees the port at once.
  int port = 0;
  ::close(boundSocket(port));
  return port;
}

int connectToLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

// `port` is declared before fd_, so its initialiser 0 runs first and the number boundSocket stores
// is kept.
LoopbackListener::LoopbackListener() : fd_(boundSocket(port)) { ::listen(fd_, 8); }

LoopbackListener::~LoopbackListener() { ::close(fd_); }

bool LoopbackListener::reached(int ms) const {
  pollfd p{fd_, POLLIN, 0};
  // A pending connection makes the listener readable; it is not accepted, so a later call still
  // sees it.
  return ::poll(&p, 1, ms) == 1;
}

bool tcpLoopbackPair(int& caller, int& door) {
  int port = 0;
  const int listener = boundSocket(port);
  if (::listen(listener, 1) != 0) {
    ::close(listener);
    return false;
  }
  caller = connectToLoopback(port);
  door = caller < 0 ? -1 : ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  return door >= 0;
}
