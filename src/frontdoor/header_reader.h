#pragma once
// Reads a PROXY header off a connected stream socket: exactly its bytes and never one more, so
// that what follows (the caller's own bytes) is left for the door.
#include <chrono>

#include "frontdoor/proxy_header.h"

struct HeaderRead {
  // The parsed header, or an Invalid one whose reason says what went wrong: not a header, late,
  // the connection closed before it ended, or a failed read.
  ProxyHeader header;
  // The connection closed before its first byte: nobody called (a balancer's plain TCP check).
  bool closedEmpty = false;
};

// Waits up to `patience` in all for the whole header.
HeaderRead readProxyHeader(int fd, std::chrono::milliseconds patience);
