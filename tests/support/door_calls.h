#pragma once
// The built door on real links for end-to-end tests, each call in a temporary copy of the door
// directory: the door on a pseudo-terminal (its standard streams, as a board hands them over),
// socat running the front-door script for a caller on a loopback socket, and the caller's side
// read in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/loopback.h"
#include "support/temp_dir.h"

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(20);

inline const std::string kProbe = "\x1b[6n";
inline const std::string kPrompt = "press any key to continue";
inline const std::string kLogOnChosen = "LOG ON   \xAE";                       // pos1.ans: the arrows around the choice
inline const std::string kLogOffChosen = "LOG OFF  \xAE";                      // pos2.ans
inline const std::string kOverlayEnd = "hang up the line            \x1b[0m";  // both overlays end so

// A copy of the built door directory with its own fossil.cfg.
class DoorCopy {
 public:
  explicit DoorCopy(const std::string& fossilCfg) {
    std::filesystem::copy(VORANTIS_DOOR_DIR, dir.path(), std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(dir.path() / "vorantis.log");  // left by an earlier `make run`: each test starts anew
    dir.write("fossil.cfg", fossilCfg);
    // One theme, so that the prompt lines are known.
    std::filesystem::remove(dir.path() / "ansi" / "logo.a2");
    std::filesystem::remove(dir.path() / "ansi" / "prompt.a2");
    // A board that greets the caller on the connection the door leaves up.
    dir.write("board.sh", "#!/bin/sh\nprintf 'WELCOME TO THE BOARD\\r\\n'\nsleep 1\n");
    std::filesystem::permissions(dir.path() / "board.sh", std::filesystem::perms::owner_all);
  }
  std::string path(const std::string& name) const { return (dir.path() / name).string(); }
  std::string log() const { return dir.read("vorantis.log"); }
  // Waits for `text` to appear in the file `name` (written by a process that may still run).
  bool fileHas(const std::string& name, const std::string& text) const {
    const auto deadline = Clock::now() + kPatience;
    while (dir.read(name).find(text) == std::string::npos) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  TempDir dir;
};

// Bytes from a descriptor, searched in order: each wait looks only after what the previous found.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}
  bool waitFor(const std::string& text, std::chrono::milliseconds patience = kPatience) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
      const std::size_t at = seen.find(text, from_);
      if (at != std::string::npos) {
        from_ = at + text.size();
        return true;
      }
      if (ended || Clock::now() >= deadline) return false;
      pollOnce(100);
    }
  }
  // Reads until the far end closes (or the patience runs out).
  // Presses until the prompt rotation ends (both cursors go to the top left): a key that comes
  // while a prompt line is being sent is taken by that send, as the door's texts do. A caller
  // that reads in step with the door would always press in that window: each press follows a
  // pause.
  bool endRotation(const std::function<void()>& press) {
    for (int tries = 0; tries < 30; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      press();
      if (waitFor("\x1b[1;1H", std::chrono::milliseconds(700))) return true;
    }
    return false;
  }
  // Waits for the whole overlay and a moment more: the door drops what the caller typed
  // before the first overlay was drawn and drained.
  bool waitForOverlay(const std::string& chosen) {
    const bool seen = waitFor(chosen) && waitFor(kOverlayEnd);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return seen;
  }
  bool waitForEnd() {
    const auto deadline = Clock::now() + kPatience;
    while (!ended && Clock::now() < deadline) pollOnce(100);
    return ended;
  }
  void pollOnce(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return;
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      seen.append(buffer, static_cast<std::size_t>(n));
      if (onBytes) onBytes();
    } else if (n == 0 || errno != EINTR) {
      ended = true;
    }
  }
  std::string seen;
  bool ended = false;
  std::function<void()> onBytes;

 private:
  int fd_;
  std::size_t from_ = 0;
};

inline void sendAll(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// The exit status of `pid` within the patience; kills it (it is ours) when it does not end.
inline std::optional<int> exitStatus(pid_t pid) {
  const auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return std::nullopt;
}

// The door started on a pseudo-terminal as its controlling terminal and standard streams, the
// way a BBS package runs an external program. The test keeps a descriptor of its own on the
// terminal, as the board does, so the line outlives the door.
class DoorOnPty {
 public:
  // `term` is the board's $TERM, which the door reads for a caller on its own terminal.
  explicit DoorOnPty(const DoorCopy& door, const std::string& term = "ansi") {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    const std::string device = ::ptsname(master);
    board = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    found = termios{};
    ::tcgetattr(board, &found);
    const std::string program = door.path("vorantis");
    const std::string errors = door.path("stderr.txt");
    std::vector<std::string> environment{"TERM=" + term};
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string_view(*e).substr(0, 5) != "TERM=") environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* argv[] = {program.c_str(), "1", nullptr};
    pid = ::fork();
    if (pid == 0) {
      ::setsid();
      const int line = ::open(device.c_str(), O_RDWR);  // becomes the controlling terminal
      const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(line, 0);
      ::dup2(line, 1);
      ::dup2(err, 2);
      ::execve(program.c_str(), const_cast<char* const*>(argv), envp.data());
      ::_exit(127);
    }
  }
  ~DoorOnPty() {
    if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (master >= 0) ::close(master);
    if (board >= 0) ::close(board);
  }
  void hangUp() {
    ::close(master);
    master = -1;
  }
  int master = -1, board = -1;
  pid_t pid = -1;
  termios found{};
};

// socat on a loopback port, running the front door (and the board after a log-on) for one call.
class FrontDoor {
 public:
  explicit FrontDoor(const DoorCopy& door) : port(freeLoopbackPort()) {
    const std::string command = "sh " + door.path("front-door.sh") + " 1 " + door.path("board.sh");
    const std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr";
    const std::string exec = "EXEC:" + command;
    const std::string errors = door.path("stderr.txt");
    pid = ::fork();
    if (pid == 0) {
      const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(err, 2);
      ::execlp("socat", "socat", listen.c_str(), exec.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~FrontDoor() {
    if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // A connected caller, once socat listens; -1 if it never does.
  int connectCaller() const {
    for (int tries = 0; tries < 200; ++tries) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return -1;
  }
  int port;
  pid_t pid = -1;
};
