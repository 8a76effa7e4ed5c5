/*
 * Takes a PROXY header off a socket by peeking at the input, letting parseProxyHeader judge it,
 * and then consuming only what belongs to the header. Each round parses the bytes already taken
 * together with those just peeked. An unfinished header has its bytes consumed and the loop waits
 * for more; an invalid one returns with the last peeked bytes still in the socket.
 */
#include "frontdoor/header_reader.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

HeaderRead failed(std::string reason, bool closedEmpty = false) {
  HeaderRead read;
  read.header.state = ProxyHeader::State::Invalid;
  read.header.reason = std::move(reason);
  read.closedEmpty = closedEmpty;
  return read;
}

}  // namespace

HeaderRead readProxyHeader(int fd, std::chrono::milliseconds patience) {
  using Clock = std::chrono::steady_clock;
  // One deadline covers all rounds, so a peer that sends a byte at a time cannot stretch the wait.
  const auto deadline = Clock::now() + patience;
  std::vector<std::uint8_t> taken;  // the header's bytes read so far
  std::vector<std::uint8_t> peeked(kProxyV2Max);
  for (;;) {
    // Rounded up, so that a last fraction of a millisecond still counts as time left instead of
    // ending the wait early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd wait{fd, POLLIN, 0};
    const int ready = left > 0 ? ::poll(&wait, 1, static_cast<int>(left)) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return failed(std::string("cannot wait for the header: ") + std::strerror(errno));
    if (ready == 0)
      return failed("no complete PROXY header within " + std::to_string(patience.count() / 1000) + " s");
    // Look before taking: a version 1 line ends where its LF is, which only the bytes can say.
    const ssize_t n = ::recv(fd, peeked.data(), kProxyV2Max - taken.size(), MSG_PEEK | MSG_DONTWAIT);
    // Nothing to read after all: back to poll, with whatever time remains.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0) return failed(std::string("cannot read the header: ") + std::strerror(errno));
    if (n == 0 && taken.empty()) return failed("the connection closed before any PROXY header", true);
    if (n == 0) return failed("the connection closed within the PROXY header");
    std::vector<std::uint8_t> candidate = taken;
    candidate.insert(candidate.end(), peeked.begin(), peeked.begin() + n);
    const ProxyHeader header = parseProxyHeader(candidate);
    if (header.state == ProxyHeader::State::Invalid) return {header};
    // Everything so far belongs to the header when it has not ended; otherwise up to its end.
    std::size_t want = header.state == ProxyHeader::State::Complete ? header.length - taken.size()
                                                                    : static_cast<std::size_t>(n);
    // With 10 bytes taken, a 28-byte header and 50 bytes peeked, want is 18 and the other 32 stay
    // in the socket. A recv may return less than asked, hence the loop.
    while (want > 0) {
      const ssize_t got = ::recv(fd, peeked.data(), want, MSG_DONTWAIT);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return failed(std::string("cannot read the header: ") + (got == 0 ? "end of input" : std::strerror(errno)));
      taken.insert(taken.end(), peeked.begin(), peeked.begin() + got);
      want -= static_cast<std::size_t>(got);
    }
    if (header.state == ProxyHeader::State::Complete) return {header};
  }
}
