/*
 * Sets up one run of a program: a throw-away directory, a link with two connected ends, and a
 * forked child that finds the far end on descriptors 0 and 1 or on 3. Each of these has an owner
 * whose destructor releases it, so leaving a scope by an exception also cleans up. The link's
 * descriptors are opened close-on-exec, so one program does not inherit the link of another.
 */
#include "door_run.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace bench {

// Found from the running executable, not the working directory: /b/bench/x gives /b/door.
fs::path builtDoorDirectory() { return fs::canonical("/proc/self/exe").parent_path().parent_path() / "door"; }

DoorCopy::DoorCopy(const std::string& fossilCfg) {
  std::string pattern = (fs::temp_directory_path() / "vorantis-bench-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so `pattern` is the real path only after this
  // call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path = pattern;
  fs::copy(builtDoorDirectory(), path, fs::copy_options::recursive);
  fs::remove(path / "vorantis.log");  // left by an earlier `make run`
  fs::remove(path / "ansi" / "logo.a2");
  fs::remove(path / "ansi" / "prompt.a2");
  writeFile("fossil.cfg", fossilCfg);
}

DoorCopy::~DoorCopy() {
  // With an error_code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

void DoorCopy::writeFile(const std::string& relative, const std::string& bytes) const {
  std::ofstream out(path / relative, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + relative);
}

std::string DoorCopy::readFile(const std::string& relative) const {
  std::ifstream in(path / relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const char* linkName(Link link) {
  switch (link) {
    case Link::Pty:
      return "pseudo-terminal";
    case Link::LocalSocket:
      return "local socket";
    case Link::TcpSocket:
      return "TCP socket";
  }
  return "?";
}

// Swaps with the initial values, so the source is left with -1 at both ends and its destructor
// closes nothing.
LinkEnds::LinkEnds(LinkEnds&& other) noexcept { *this = std::move(other); }

// What this object held passes to `other` and is closed when that is destroyed.
LinkEnds& LinkEnds::operator=(LinkEnds&& other) noexcept {
  std::swap(caller, other.caller);
  std::swap(far, other.far);
  std::swap(device, other.device);
  return *this;
}

LinkEnds::~LinkEnds() {
  closeFar();
  if (caller >= 0) ::close(caller);
}

// May be called again, as the destructor does: -1 marks the end as closed. While the parent keeps
// this copy open, the caller's end sees no end of the line, even after the program has exited.
void LinkEnds::closeFar() {
  if (far >= 0) ::close(far);
  far = -1;
}

namespace {

void tcpPair(LinkEnds& ends) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still 0 at the bind, so the kernel picks a free one; getsockname writes it into
  // `address` for the connect below.
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("loopback listener");
  ends.caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // One thread can do both sides: the kernel completes the handshake into the listen queue before
  // accept4 is called.
  if (::connect(ends.caller, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("loopback connect");
  ends.far = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  if (ends.far < 0) throw std::runtime_error("loopback accept");
}

}  // namespace

LinkEnds openLink(Link link) {
  LinkEnds ends;
  switch (link) {
    case Link::Pty: {
      ends.caller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (ends.caller < 0 || ::grantpt(ends.caller) != 0 || ::unlockpt(ends.caller) != 0)
        throw std::runtime_error("pty");
      // ptsname returns a static buffer, so the name is copied. The device can be opened only
      // after grantpt and unlockpt.
      ends.device = ::ptsname(ends.caller);
      ends.far = ::open(ends.device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      break;
    }
    case Link::LocalSocket: {
      int pair[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair");
      ends.caller = pair[0];
      ends.far = pair[1];
      break;
    }
    case Link::TcpSocket:
      tcpPair(ends);
      break;
  }
  return ends;
}

Child& Child::operator=(Child&& other) noexcept {
  std::swap(pid_, other.pid_);
  return *this;
}

Child::~Child() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

int Child::wait(int ms) {
  if (pid_ <= 0) return -1;
  // A pidfd turns the child's end into an event to wait on.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  // Without a pidfd, `ms` has no effect and waitpid below blocks until the child ends.
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    const int ready = ::poll(&p, 1, ms);
    ::close(pidfd);
    if (ready != 1) return -1;  // the destructor kills it
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Once reaped, the number may go to another process, so the destructor must not signal it.
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGKILL (9) gives 137, as a shell reports it.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

Child spawn(const std::vector<std::string>& argv, const LinkEnds& link, Placement placement, const fs::path& errors) {
  // Built before the fork, so that the child need not allocate memory. The pointers reach into
  // `argv`, which must stay unchanged until execv.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string errorsPath = errors.string();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  // The child never leaves this branch: if execv fails it ends with 127, which wait() returns, and
  // _exit skips the destructors and buffered output copied from the parent.
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    int line = link.far;
    if (!link.device.empty()) {
      ::setsid();  // the pseudo-terminal becomes the program's controlling terminal
      // Opened again by name without O_NOCTTY: a session leader that has no terminal acquires the
      // one it opens this way.
      line = ::open(link.device.c_str(), O_RDWR);
    }
    if (placement == Placement::Stdio) {
      ::dup2(line, 0);
      ::dup2(line, 1);
    } else {
      ::dup2(null, 0);
      ::dup2(null, 1);
      // dup2 onto itself would keep close-on-exec
      if (line == 3)
        ::fcntl(3, F_SETFD, 0);
      else
        ::dup2(line, 3);
    }
    const int err = ::open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return Child(pid);
}

Child startDoor(const DoorCopy& door, const LinkEnds& link, Placement placement) {
  return spawn({door.program().string(), "1"}, link, placement, door.path / "stderr.txt");
}

// The 3 must match the descriptor spawn() fills: Fd3 with options "x" gives "COM1 = socket 3 x"
// and a line end.
std::string fossilFor(Placement placement, const std::string& options) {
  std::string line = placement == Placement::Stdio ? "COM1 = stdio" : "COM1 = socket 3";
  if (!options.empty()) line += " " + options;
  return line + "\n";
}

Placement doorPlacement(Link link) { return link == Link::Pty ? Placement::Stdio : Placement::Fd3; }

}  // namespace bench
