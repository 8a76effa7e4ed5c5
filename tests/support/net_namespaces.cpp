#include "support/net_namespaces.h"

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool loopbackUp() {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  ifreq r{};
  std::strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(s, SIOCGIFFLAGS, &r) == 0;
  r.ifr_flags |= IFF_UP;
  up = up && ::ioctl(s, SIOCSIFFLAGS, &r) == 0;
  ::close(s);
  return up;
}

// In a child just forked: into the namespace, and gone with the test's process.
void enterForChild(int nsFd) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::setns(nsFd, CLONE_NEWNET) != 0) ::_exit(126);
}

int veths = 0;  // names of the pairs, unique within the test's process

}  // namespace

NetNamespace::NetNamespace() {
  if (::geteuid() != 0) {
    error_ = "not root";
    return;
  }
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    error_ = std::strerror(errno);
    return;
  }
  holder_ = ::fork();
  if (holder_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char answer = ::unshare(CLONE_NEWNET) == 0 && loopbackUp() ? 'y' : 'n';
    [[maybe_unused]] const ssize_t ignored = ::write(ready[1], &answer, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char answer = 'n';
  const bool heard = ::read(ready[0], &answer, 1) == 1;
  ::close(ready[0]);
  if (!heard || answer != 'y') {
    error_ = "unshare(CLONE_NEWNET) failed, or the loopback of the new namespace stayed down";
    return;
  }
  fd_ = ::open(("/proc/" + std::to_string(holder_) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) error_ = "cannot open the namespace: " + std::string(std::strerror(errno));
}

NetNamespace::~NetNamespace() {
  if (fd_ >= 0) ::close(fd_);
  if (holder_ > 0) {
    ::kill(holder_, SIGKILL);
    ::waitpid(holder_, nullptr, 0);
  }
}

int NetNamespace::run(const std::string& command, std::string* output) const {
  if (fd_ < 0) return -1;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    enterForChild(fd_);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) said.append(buffer, static_cast<std::size_t>(n));
    else if (errno != EINTR) break;
  }
  ::close(out[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  if (output != nullptr) *output = said;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

pid_t spawnIn(int nsFd, const std::vector<std::string>& argv, const std::string& errors) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (nsFd >= 0) enterForChild(nsFd);
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDWR);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err, 2);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  if (pid > 0) ::setpgid(pid, pid);
  return pid;
}

}  // namespace

pid_t NetNamespace::spawn(const std::vector<std::string>& argv, const std::string& errors) const {
  return fd_ < 0 ? -1 : spawnIn(fd_, argv, errors);
}

pid_t spawnGroup(const std::vector<std::string>& argv, const std::string& errors) {
  return spawnIn(-1, argv, errors);
}

std::string netNamespacesUnavailable() {
  if (::geteuid() != 0) return "not root: no network namespaces of the test's own";
  const NetNamespace a, b;
  if (!a.error().empty()) return a.error();
  const std::string failed = joinByVeth(a, "192.0.2.1/30", b, "192.0.2.2/30");
  return failed.empty() ? "" : "no veth pair: " + failed;
}

std::string joinByVeth(const NetNamespace& a, const std::string& addressA, const NetNamespace& b,
                       const std::string& addressB, const std::vector<std::string>& extraB) {
  const std::string n = std::to_string(::getpid()) + "x" + std::to_string(veths++);
  const std::string sideA = "va" + n.substr(n.size() > 12 ? n.size() - 12 : 0);
  const std::string sideB = "vb" + n.substr(n.size() > 12 ? n.size() - 12 : 0);
  std::string said;
  if (a.run("ip link add name " + sideA + " type veth peer name " + sideB + " netns " + std::to_string(b.holder()) +
                " && ip addr add " + addressA + " dev " + sideA + " && ip link set " + sideA + " up",
            &said) != 0)
    return said;
  std::string commands = "ip addr add " + addressB + " dev " + sideB;
  for (const std::string& extra : extraB) commands += " && ip addr add " + extra + " dev " + sideB;
  if (b.run(commands + " && ip link set " + sideB + " up", &said) != 0) return said;
  return {};
}

InNamespace::InNamespace(const NetNamespace& ns) {
  own_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  entered_ = own_ >= 0 && ns.fd_ >= 0 && ::setns(ns.fd_, CLONE_NEWNET) == 0;
}

InNamespace::~InNamespace() {
  if (entered_) ::setns(own_, CLONE_NEWNET);
  if (own_ >= 0) ::close(own_);
}

bool StartedGroup::running() const {
  if (leader_ <= 0 || ended_) return false;
  ended_ = ::waitpid(leader_, nullptr, WNOHANG) == leader_;
  return !ended_;
}

StartedGroup::~StartedGroup() {
  if (leader_ <= 0) return;
  ::kill(-leader_, SIGTERM);
  if (!ended_) {
    // The leader's end, or the grace: whichever comes first.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, leader_, 0));
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, graceMs_);
      ::close(pidfd);
    }
  }
  ::kill(-leader_, SIGKILL);  // what is left of the group (the calls of a listener)
  if (!ended_) ::waitpid(leader_, nullptr, 0);
}
