/*
 * Forks child processes to serve as yardsticks: some sleep in poll() on a shared pipe, another
 * echoes bytes over a link. Children leave through _exit and never return into the benchmark's
 * code; the destructors end and reap them.
 */
#include "reference.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

#include "door_run.h"

namespace bench {

ReferenceWaiters::ReferenceWaiters(int count, int timeoutMs) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
      ::close(wake_[1]);
      // Until the benchmark closes its end of the pipe.
      pollfd p{wake_[0], POLLIN, 0};
      while (::poll(&p, 1, timeoutMs) == 0 || (p.revents & (POLLIN | POLLHUP)) == 0) {
      }
      ::_exit(0);
    }
    pids_.push_back(pid);
  }
}

ReferenceWaiters::~ReferenceWaiters() {
  ::close(wake_[0]);
  ::close(wake_[1]);
  // Closing the write end gives the children POLLHUP; waiting before that would block, since
  // nothing is ever written to the pipe.
  for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
}

Reflector::Reflector(const LinkEnds& link) {
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ != 0) return;
  int fd = link.far;
  if (!link.device.empty()) {
    ::setsid();
    fd = ::open(link.device.c_str(), O_RDWR);
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
  }
  // Sent only after raw mode is set, so a caller that waits for it gets its later bytes echoed
  // unaltered.
  char byte = '!';
  if (::write(fd, &byte, 1) != 1) ::_exit(1);
  while (::read(fd, &byte, 1) == 1)
    if (::write(fd, &byte, 1) != 1) break;
  ::_exit(0);
}

Reflector::~Reflector() {
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace bench
