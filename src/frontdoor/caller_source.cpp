/*
 * Works out who is calling, from a connected socket, from environment variables, or from a PROXY
 * header sent by a listed balancer. callerBehindBalancers asks callerOfSocket who connected,
 * checks that peer against the prefixes, and only then lets readProxyHeader consume input, so a
 * refused peer's bytes stay unread. Two kinds of "no answer" must be kept apart: an empty optional
 * means this source has nothing to say and the next may be tried, while a Caller without an
 * address is a final "unknown".
 */
#include "frontdoor/caller_source.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "frontdoor/header_reader.h"

namespace {

// The first `count` blank-separated words of `text`, or nothing when it has fewer.
std::optional<std::vector<std::string_view>> words(std::string_view text, std::size_t count) {
  // The views point into `text`, so they last only as long as its characters do. Words past
  // `count` are ignored.
  std::vector<std::string_view> found;
  std::size_t at = 0;
  while (found.size() < count) {
    at = text.find_first_not_of(' ', at);
    if (at == std::string_view::npos) return std::nullopt;
    // The last word has no blank after it: find gives npos, and min turns that into the end of the
    // text.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    found.push_back(text.substr(at, end - at));
    at = end;
  }
  return found;
}

Caller fromText(std::string_view address, const char* port) {
  // socat writes an IPv6 peer in brackets
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']') address = address.substr(1, address.size() - 2);
  Caller caller;
  caller.address = parseIpAddress(address);
  // A port is kept only beside an address that parsed; a bad port is dropped and the address still
  // stands.
  if (caller.address && port != nullptr) caller.port = parsePort(port);
  return caller;
}

}  // namespace

std::string callerText(const Caller& caller) {
  if (!caller.address) return "unknown";
  std::string text = addressText(*caller.address);
  if (caller.port) text += " " + std::to_string(*caller.port);
  return text;
}

std::optional<Caller> callerOfSocket(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  int type = 0;
  socklen_t typeSize = sizeof type;
  // getsockopt fails on a descriptor that is no socket, such as a pipe or a terminal, and the type
  // test turns away datagram sockets.
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeSize) != 0 || type != SOCK_STREAM) return std::nullopt;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return std::nullopt;
  const auto endpoint = endpointOf(address);
  // An AF_UNIX peer ends here. A Caller returned below therefore has an address, which
  // callerBehindBalancers relies on when it dereferences peer->address.
  if (!endpoint) return std::nullopt;
  return Caller{endpoint->address, endpoint->port};
}

std::optional<Caller> callerFromVariables(const std::function<const char*(const char*)>& variable) {
  for (const char* name : {"SSH_CONNECTION", "SSH_CLIENT"}) {
    const char* value = variable(name);
    if (value == nullptr) continue;
    // Both variables begin with the client's address and port; the server's side follows and is
    // not needed.
    const auto fields = words(value, 2);
    if (!fields) return Caller{};
    // The view is not terminated where the word ends, and fromText takes a C string, hence the
    // copy.
    const std::string port((*fields)[1]);
    return fromText((*fields)[0], port.c_str());
  }
  for (const auto& [address, port] : {std::pair{"SOCAT_PEERADDR", "SOCAT_PEERPORT"}, std::pair{"REMOTE_ADDR", "REMOTE_PORT"}}) {
    const char* value = variable(address);
    if (value != nullptr) return fromText(value, variable(port));
  }
  return std::nullopt;
}

BalancedCall callerBehindBalancers(int fd, const std::vector<AddressPrefix>& balancers,
                                   std::chrono::milliseconds patience) {
  // The verdict starts as Refused, so the early returns below need only set a reason.
  BalancedCall call;
  const auto peer = callerOfSocket(fd);
  if (!peer) {
    // A connection reset before this look (a balancer's check that does not linger) has no peer
    // any more: say so, rather than send the sysop looking for a recipe that is not TCP.
    int type = 0;
    socklen_t size = sizeof type;
    const bool stream = ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
    sockaddr_storage address{};
    socklen_t addressSize = sizeof address;
    // errno is read only when getpeername has just failed, since && stops before it otherwise.
    const bool gone = stream && ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &addressSize) != 0 &&
                      errno == ENOTCONN;
    call.reason = gone ? "the connection was gone before its balancer could be checked"
                       : "standard input is not a TCP connection, so no balancer can be checked";
    return call;
  }
  call.peer = *peer;
  if (!inPrefixes(balancers, *peer->address)) {
    call.reason = "a connection from " + addressText(*peer->address) + ", which is not a listed balancer";
    return call;
  }
  const HeaderRead read = readProxyHeader(fd, patience);
  const ProxyHeader& header = read.header;
  // A connection closed before its first byte comes back with an Invalid header too, so
  // closedEmpty has to be excepted here to reach the health check below.
  if (header.state != ProxyHeader::State::Complete && !read.closedEmpty) {
    call.reason = header.reason;
    return call;
  }
  if (read.closedEmpty || header.local) {
    call.verdict = BalancedCall::Verdict::HealthCheck;
    return call;
  }
  call.verdict = BalancedCall::Verdict::Caller;
  if (header.source) call.caller = Caller{header.source->address, header.source->port};
  return call;
}
