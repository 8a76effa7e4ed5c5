#pragma once
// The host's loopback for end-to-end tests: free ports for listeners the tests start, callers'
// connections, and a listener that tells whether anything reached it.

// A port that nothing listens on now (socat and sshd take a number only).
int freeLoopbackPort();
// A connection to 127.0.0.1:port, or -1.
int connectToLoopback(int port);

// A service listening on 127.0.0.1, on a port of its own.
class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  // Whether a connection came within `ms` milliseconds.
  bool reached(int ms) const;
  int port = 0;

 private:
  int fd_ = -1;
};

// Both ends of a TCP connection on 127.0.0.1: `caller` connected to `door`, which a listener of
// its own accepted (as inetd and systemd hand a call over). False when the host has no loopback.
bool tcpLoopbackPair(int& caller, int& door);
