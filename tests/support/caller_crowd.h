#pragma once
// Telnet callers of the load benchmark (bench/support/load_callers.h), each from a source address
// of its own, driven on one loop until every call has ended: each answers the probe, ends the
// rotation with a key, toggles at the choice and chooses; even ones log on, odd ones log off.
#include <memory>
#include <string>
#include <vector>

#include "support/caller_loop.h"
#include "support/load_callers.h"

struct CrowdCaller {
  std::unique_ptr<bench::LoadCaller> caller;
  std::string address;  // the caller's own address and port
  int port = 0;
};

class CallerCrowd {
 public:
  // Connects `n` callers to `to`:`port`, from `sources` in turn (sockets of the calling thread's
  // network namespace).
  CallerCrowd(int n, const std::vector<std::string>& sources, const std::string& to, int port);
  // Drives the calls until every one has ended, or for `seconds`; false then.
  bool runToTheEnd(int seconds);
  // The callers who were not served right, by what went wrong; empty when none. A caller who
  // logged on is right when the board greeted them with their own address and port.
  std::string wrong() const;

  std::vector<CrowdCaller> callers;

 private:
  std::vector<double> latencies_;
  bench::CallerLoop loop_;
};

// One connection from `source` to `to`:`port` within `ms`; the connected socket, or -1 when it
// was refused or did not connect in time (`why` says which).
int connectFrom(const std::string& source, const std::string& to, int port, int ms, std::string& why);
// Reads from `fd` until `text` has come, for at most `ms`; what came.
std::string readUntil(int fd, const std::string& text, int ms);
