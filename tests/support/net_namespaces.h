#pragma once
// Network namespaces of a test's own, joined by veth pairs: hosts, a balancer and callers on one
// machine, with firewall rules and kernel settings that belong to them and never to the machine.
// Root only; each namespace lives as long as its object (a child that holds it).
#include <sys/types.h>

#include <string>
#include <vector>

class NetNamespace {
 public:
  NetNamespace();  // a new namespace with its loopback up; error() says why not
  ~NetNamespace();
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  const std::string& error() const { return error_; }
  pid_t holder() const { return holder_; }
  // Runs `command` through sh inside; its exit status (-1 when it could not run), and what it
  // wrote to standard output and standard error through `output`.
  int run(const std::string& command, std::string* output = nullptr) const;
  // Starts `argv` inside, in a process group of its own, with /dev/null as standard input and
  // output and standard error appended to `errors`; killed when the test's process dies.
  pid_t spawn(const std::vector<std::string>& argv, const std::string& errors) const;

 private:
  friend class InNamespace;
  pid_t holder_ = -1;
  int fd_ = -1;
  std::string error_;
};

// The same as NetNamespace::spawn, in the test's own namespace.
pid_t spawnGroup(const std::vector<std::string>& argv, const std::string& errors);

// Why namespaces cannot be made here (not root, no unshare, no veth), or empty.
std::string netNamespacesUnavailable();

// A veth pair from `a` to `b`, with an address (CIDR) on each side, both up. Empty on success,
// else what ip said. `extraB` are more addresses on b's side (callers of many addresses).
std::string joinByVeth(const NetNamespace& a, const std::string& addressA, const NetNamespace& b,
                       const std::string& addressB, const std::vector<std::string>& extraB = {});

// While it lives, sockets the calling thread makes belong to `ns` (a socket keeps its namespace).
class InNamespace {
 public:
  explicit InNamespace(const NetNamespace& ns);
  ~InNamespace();
  InNamespace(const InNamespace&) = delete;
  InNamespace& operator=(const InNamespace&) = delete;
  bool entered() const { return entered_; }

 private:
  int own_ = -1;
  bool entered_ = false;
};

// A process group started by spawn(): ended (SIGTERM, then SIGKILL after `graceMs`) and reaped
// with the object.
class StartedGroup {
 public:
  explicit StartedGroup(pid_t leader, int graceMs = 2000) : leader_(leader), graceMs_(graceMs) {}
  ~StartedGroup();
  StartedGroup(const StartedGroup&) = delete;
  StartedGroup& operator=(const StartedGroup&) = delete;
  pid_t leader() const { return leader_; }
  bool running() const;  // the leader has not ended

 private:
  pid_t leader_;
  int graceMs_;
  mutable bool ended_ = false;
};
