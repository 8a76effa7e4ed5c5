#pragma once
// The PROXY protocol header that a TCP balancer sends ahead of the caller's bytes, versions 1
// (a text line) and 2 (binary): where it ends and what it says, from the bytes alone. It is
// outside input, so every length is bounded: a version 1 line is at most 107 bytes with its CR LF,
// a version 2 header at most kProxyV2Max bytes; the caller's bytes that follow are never looked at.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "frontdoor/net_address.h"

inline constexpr std::size_t kProxyV1Max = 107;
inline constexpr std::size_t kProxyV2Max = 16 + 4080;

struct ProxyHeader {
  enum class State {
    NeedMore,  // every byte so far belongs to a header that has not ended yet
    Complete,  // the header is the first `length` bytes
    Invalid,   // no PROXY header: `reason` says why
  };
  State state = State::NeedMore;
  std::size_t length = 0;
  // A version 2 LOCAL header: the balancer's own connection (a health check), no caller.
  bool local = false;
  // The caller's address and port; nothing for UNKNOWN, UNSPEC, AF_UNIX and LOCAL.
  std::optional<Endpoint> source;
  std::string reason;
};

// Judges the bytes a connection has sent so far (from its first byte).
ProxyHeader parseProxyHeader(std::span<const std::uint8_t> bytes);
