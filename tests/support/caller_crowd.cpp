/*
 * Opens many TCP connections at once, each bound to a chosen source address, and drives them
 * together on one event loop. The constructor starts the non-blocking connects and registers the
 * callers, runToTheEnd steps them through their calls, and wrong then sums up the failures, so it
 * is meant to be called after the run. The port recorded when a socket is bound is what wrong
 * later looks for in the greeting. connectFrom and readUntil work apart from the loop, waiting
 * with poll on a single socket.
 */
#include "support/caller_crowd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "support/recipe_host.h"

namespace {

// Takes numeric IPv4 text only: a host name such as "localhost" throws.
sockaddr_in addressOf(const std::string& ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1) throw std::invalid_argument(ip);
  return a;
}

// A non-blocking socket bound to `source` (a port of the kernel's choice, through `port`), its
// connection to `far` under way; -1 with errno when it could not start.
int startConnection(const std::string& source, const sockaddr_in& far, int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket: out of descriptors?");
  sockaddr_in own = addressOf(source, 0);
  socklen_t length = sizeof own;
  // Binding to port 0 lets the kernel pick a port; getsockname then writes the picked one back
  // into the same structure.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) != 0)
    throw std::runtime_error("cannot bind a caller to " + source + ": " + std::strerror(errno));
  port = ntohs(own.sin_port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&far), sizeof far) != 0 && errno != EINPROGRESS) {
    // close may overwrite errno, which connectFrom turns into its reason text.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

CallerCrowd::CallerCrowd(int n, const std::vector<std::string>& sources, const std::string& to, int port) {
  const sockaddr_in far = addressOf(to, port);
  for (int i = 0; i < n; ++i) {
    // Sources are dealt in turn: with three of them, caller 4 gets sources[1]. The list must not
    // be empty, as the remainder by zero is undefined.
    CrowdCaller c{std::make_unique<bench::LoadCaller>(i, latencies_), sources[static_cast<std::size_t>(i) % sources.size()]};
    c.caller->fd = startConnection(c.address, far, c.port);
    if (c.caller->fd < 0) {
      c.caller->fail("could not connect");
      c.caller->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // ends at once in the loop
    }
    loop_.add(*c.caller);
    // Only the owning pointer moves here, so the LoadCaller registered with the loop keeps its
    // address even when the vector grows.
    callers.push_back(std::move(c));
  }
}

int connectFrom(const std::string& source, const std::string& to, int port, int ms, std::string& why) {
  int ownPort = 0;
  const int fd = startConnection(source, addressOf(to, port), ownPort);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  // A non-blocking connect reports its end, good or bad, as writability; SO_ERROR then tells which
  // it was.
  pollfd p{fd, POLLOUT, 0};
  int error = 0;
  socklen_t length = sizeof error;
  if (::poll(&p, 1, ms) != 1) {
    why = "no connection within " + std::to_string(ms) + " ms";
  } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
    why = std::strerror(error);
  } else {
    // The socket is still non-blocking and now belongs to the code that called.
    return fd;
  }
  ::close(fd);
  return -1;
}

std::string readUntil(int fd, const std::string& text, int ms) {
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Searches everything read so far, so a text split over two reads is found. The result may run
  // on past the text, and an empty text returns at once.
  while (seen.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
  }
  return seen;
}

bool CallerCrowd::runToTheEnd(int seconds) {
  // A caller at the choice starts toggling at once, at a random moment of the next 200 ms.
  return loop_.run(
      [&] {
        bool all = true;
        for (CrowdCaller& c : callers) {
          if (c.caller->atChoice()) c.caller->startToggling(200);
          // The loop has no early exit, so callers after an unfinished one still get their
          // toggling started.
          all = all && c.caller->finished();
        }
        return all;
      },
      bench::Clock::now() + std::chrono::seconds(seconds));
}

std::string CallerCrowd::wrong() const {
  std::map<std::string, int> why;
  for (const CrowdCaller& c : callers) {
    const bench::LoadCaller& caller = *c.caller;
    if (caller.phase != bench::LoadCaller::Phase::Done) {
      // Equal reasons share one count, giving for example "2 x could not connect; ".
      ++why[caller.finished() ? caller.failure : "not done (" + caller.phaseName() + ")"];
    } else if (caller.logsOn() &&
               caller.seen.find(kGreeting + " " + c.address + " " + std::to_string(c.port) + "\r\n") ==
                   std::string::npos) {
      const std::size_t at = caller.seen.find(kGreeting);
      ++why["the board greeted " + c.address + " " + std::to_string(c.port) + " as: " +
            caller.seen.substr(at, caller.seen.find('\r', at) - at)];
    }
  }
  std::string text;
  for (const auto& [reason, count] : why) text += std::to_string(count) + " x " + reason + "; ";
  return text;
}
