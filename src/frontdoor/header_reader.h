#pragma once
// Reads a PROXY header off a connected stream socket: exactly its bytes and never one more, so
// that what follows (the caller's own bytes) is left for the door.
#include <chrono>

#include "frontdoor/proxy_header.h"

// Waits up to `patience` in all for the whole header. The result is the parsed header, or an
// Invalid one whose reason says what went wrong: not a header, late, the connection closed
// before it ended, or a failed read.
ProxyHeader readProxyHeader(int fd, std::chrono::milliseconds patience);
