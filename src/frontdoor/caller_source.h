#pragma once
// Where the front door learns the caller's address: a PROXY header from a listed balancer, the
// connected socket it was started on, or the variables its own front door (sshd, socat, systemd)
// sets. Only what a caller cannot forge is taken, in that order of trust.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frontdoor/net_address.h"

struct Caller {
  std::optional<IpAddress> address;  // nothing: unknown
  std::optional<std::uint16_t> port;
};

// "ADDRESS PORT", "ADDRESS" without a port, or "unknown".
std::string callerText(const Caller& caller);

// The peer of the socket `fd`, when it is an IPv4 or IPv6 stream socket.
std::optional<Caller> callerOfSocket(int fd);

// From the variables of the process (`variable` answers getenv's way), the first of these that is
// set: SSH_CONNECTION, SSH_CLIENT (sshd sets both after whatever variables the client sent, so
// no client can forge them), SOCAT_PEERADDR with SOCAT_PEERPORT, REMOTE_ADDR with REMOTE_PORT.
// A value that is set but not an address gives an unknown caller rather than the next variable.
// Nothing when none is set.
std::optional<Caller> callerFromVariables(const std::function<const char*(const char*)>& variable);

// A call that must come through one of `balancers`, with a PROXY header ahead of the caller's
// bytes. A balancer's health check is a version 2 LOCAL header, or a connection from a listed
// balancer that closes before its first byte (a plain TCP check): nobody called.
struct BalancedCall {
  enum class Verdict { Caller, HealthCheck, Refused };
  Verdict verdict = Verdict::Refused;
  Caller caller;       // Caller: from the header (unknown for UNKNOWN, UNSPEC and AF_UNIX)
  Caller peer;         // Refused: who connected, when it is an IP address
  std::string reason;  // Refused: why
};
BalancedCall callerBehindBalancers(int fd, const std::vector<AddressPrefix>& balancers,
                                   std::chrono::milliseconds patience);
