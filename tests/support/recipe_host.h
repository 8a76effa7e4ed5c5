#pragma once
// A host that runs the README's socat recipe: a copy of the built door directory for telnet
// callers, a board that greets each caller with the address and port the front door handed it,
// and socat listening on port 2323 with the recipe's backlog, cap on calls, `nofork` and, as
// root, each call as `nobody` (the recipe's su=bbs). The front door writes its lines to its own
// log (`--log`). Inside a network namespace of the test's own, or on the test's loopback.
#include <memory>
#include <string>
#include <vector>

#include "support/net_namespaces.h"
#include "support/temp_dir.h"

inline const std::string kGreeting = "WELCOME TO THE BOARD";

// One call's line of the front door: `front-door: caller=ADDR outcome=OUTCOME status=N`.
struct StatusLine {
  std::string caller, outcome, status;
};

class RecipeHost {
 public:
  // `ns` null: on 127.0.0.1, a free port. `options`: the front door's, before the port.
  RecipeHost(const NetNamespace* ns, const std::string& options);
  const std::string& error() const { return error_; }
  int port() const { return port_; }

  std::string doorLog() const { return dir.read("vorantis.log"); }
  std::string frontDoorLog() const { return dir.read("front-door.log"); }
  std::string socatErrors() const { return dir.read("socat.txt"); }
  std::string path(const std::string& name) const { return (dir.path() / name).string(); }
  // The front door's status lines in its log so far, in order.
  std::vector<StatusLine> statusLines() const;
  // Waits (within `seconds`) until `count` status lines are in the log.
  bool waitForStatusLines(std::size_t count, int seconds) const;

  TempDir dir;

 private:
  std::string error_;
  int port_ = 2323;
  std::unique_ptr<StartedGroup> socat_;
};

// What the log of `n` whole calls holds, `logOns` of them logged on: every line whole and
// stamped, and nothing else. Empty when right, else what is wrong.
std::string wrongInLog(const std::string& log, int n, int logOns);
