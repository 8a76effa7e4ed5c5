#pragma once
// One call of the built front-door script on a real link, for the end-to-end tests of the front
// door: the caller's side of the link, what reached it, the script's standard error, the door's
// log and what the board saw.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/loopback.h"
#include "support/temp_dir.h"

namespace front_door_call {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline constexpr auto kPatience = std::chrono::seconds(30);
// What a front door may set for the caller's address: none reaches a call but on purpose.
inline constexpr const char* kAddressVariables[] = {"SSH_CONNECTION", "SSH_CLIENT", "SOCAT_PEERADDR", "SOCAT_PEERPORT",
                                                    "REMOTE_ADDR", "REMOTE_PORT", "VORANTIS_CALLER_ADDR",
                                                    "VORANTIS_CALLER_PORT", "VORANTIS_OUTCOME_FD"};

// The local port of a connected socket (the caller's port as the other side sees it).
inline int ownPort(int fd) {
  sockaddr_in own{};
  socklen_t size = sizeof own;
  if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &size) != 0) return 0;
  return ntohs(own.sin_port);
}

inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The caller's link: a pseudo-terminal or a socket pair handed to the script, a loopback TCP
// connection handed to it (as inetd and systemd do), or a TCP connection to the README's socat
// recipe (as root: each call as the user nobody).
enum class Link { Pty, Socket, Tcp, SocatRecipe };

// A copy of the built door directory, with a board that leaves a mark when it starts and when it
// ends (and its environment in board.sh.env), and the front door started on one call: the script
// is the leader of a session of its own, so that whatever it leaves behind can be found. It
// starts with none of the variables that name a caller's address, but `environment`'s.
class FrontDoorCall {
 public:
  FrontDoorCall(Link link, const std::vector<std::string>& options, int boardSeconds = 1,
                bool closedStandardError = false, const std::vector<std::string>& environment = {},
                const std::string& port = "1") {
    fs::copy(VORANTIS_DOOR_DIR, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove(dir.path() / "vorantis.log");
    fs::remove(dir.path() / "ansi" / "logo.a2");  // one theme, so that the prompt line is known
    fs::remove(dir.path() / "ansi" / "prompt.a2");
    dir.write("fossil.cfg", "COM1 = stdio\n");
    dir.write("board.sh",
              "#!/bin/sh\nenv >\"$0.env\"\n: >\"$0.started\"\nprintf 'WELCOME TO THE BOARD\\r\\n'\nsleep \"$1\"\n: >\"$0.ended\"\n");
    fs::permissions(dir.path() / "board.sh", fs::perms::owner_all);
    if (link == Link::SocatRecipe) {
      startSocatRecipe();
      return;
    }
    std::string slave;
    int door = -1;
    if (link == Link::Pty) {
      caller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (caller < 0 || ::grantpt(caller) != 0 || ::unlockpt(caller) != 0) return;
      slave = ::ptsname(caller);
    } else if (link == Link::Tcp) {
      if (!tcpLoopbackPair(caller, door)) return;
      callerPort = ownPort(caller);
    } else {
      int pair[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
      caller = pair[0];
      door = pair[1];
    }
    int errors[2] = {-1, -1};
    if (closedStandardError && ::pipe2(errors, O_CLOEXEC) != 0) return;
    std::vector<std::string> words = {"sh", dir.prefix() + "front-door.sh"};
    words.insert(words.end(), options.begin(), options.end());
    for (const std::string& word : {port, dir.prefix() + "board.sh", std::to_string(boardSeconds)})
      words.push_back(word);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string errorFile = dir.prefix() + "stderr.txt";
    script = ::fork();
    if (script == 0) {
      ::setsid();
      for (const char* name : kAddressVariables) ::unsetenv(name);
      for (const std::string& setting : environment) ::putenv(const_cast<char*>(setting.c_str()));
      if (link == Link::Pty) door = ::open(slave.c_str(), O_RDWR);  // the controlling terminal
      ::dup2(door, 0);
      ::dup2(door, 1);
      ::dup2(closedStandardError ? errors[1] : ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      ::execvp("sh", argv.data());
      ::_exit(127);
    }
    if (door >= 0) ::close(door);
    if (closedStandardError) {
      ::close(errors[0]);
      ::close(errors[1]);
    }
  }
  ~FrontDoorCall() {
    if (script > 0 && !ended_) {
      ::kill(-script, SIGKILL);
      ::waitpid(script, nullptr, 0);
    }
    if (caller >= 0) ::close(caller);
  }

  // Reads what reaches the caller until `text` has come (after what the last wait found).
  bool waitFor(const std::string& text) {
    const auto deadline = Clock::now() + kPatience;
    for (;;) {
      const auto at = seen.find(text, from_);
      if (at != std::string::npos) {
        from_ = at + text.size();
        return true;
      }
      if (lineEnded || Clock::now() >= deadline) return false;
      readOnce(100);
    }
  }
  bool waitForLineEnd() {
    const auto deadline = Clock::now() + kPatience;
    while (!lineEnded && Clock::now() < deadline) readOnce(100);
    return lineEnded;
  }
  void send(const std::string& bytes) const {
    ASSERT_EQ(::write(caller, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Answers the probe and ends the prompt rotation: the door is at its choice, log on shown.
  testing::AssertionResult reachTheChoice() {
    if (!waitFor("\x1b[6n")) return testing::AssertionFailure() << "no probe: " << tail();
    send("\x1b[24;80R");
    if (!waitFor("press any key to continue")) return testing::AssertionFailure() << "no prompt line: " << tail();
    // A key that comes while a prompt line goes out is taken by that line: press until the
    // notice starts (both cursors to the top left).
    bool rotationEnded = false;
    for (int tries = 0; tries < 30 && !rotationEnded; ++tries) {
      send(" ");
      for (const auto until = Clock::now() + std::chrono::milliseconds(700); !rotationEnded && Clock::now() < until;) {
        rotationEnded = seen.find("\x1b[1;1H", from_) != std::string::npos;
        if (!rotationEnded) readOnce(50);
      }
    }
    if (!rotationEnded || !waitFor("hang up the line")) return testing::AssertionFailure() << "no choice: " << tail();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // keys before the first overlay are dropped
    return testing::AssertionSuccess();
  }

  // The script's exit status (nullopt if a signal ended it or it did not end).
  std::optional<int> exitStatus() {
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(script, &status, WNOHANG) == script) {
        ended_ = true;
        return WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }
  // Processes still in the script's session once it has ended (the door, timeout, a board...).
  std::vector<pid_t> leftBehind() const {
    std::vector<pid_t> left;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
      std::istringstream fields(line.substr(line.rfind(')') + 2));
      std::string state;
      long parent = 0, group = 0, session = 0;
      fields >> state >> parent >> group >> session;
      if (session == script) left.push_back(std::stoi(entry.path().filename().string()));
    }
    return left;
  }
  // The end of what the caller saw, for a failure's message.
  std::string tail() const { return seen.substr(seen.size() > 600 ? seen.size() - 600 : 0); }
  std::string errors() const { return dir.read("stderr.txt"); }
  std::string log() const { return dir.read("vorantis.log"); }
  // A variable of the board's environment ("<none>" when it has none, or never started).
  std::string boardVariable(const std::string& name) const {
    std::istringstream lines(dir.read("board.sh.env"));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
    return "<none>";
  }

  TempDir dir;
  int caller = -1;
  int callerPort = 0;  // Link::Tcp: the caller's own port
  pid_t script = -1;
  std::string seen;
  bool lineEnded = false;

 private:
  void readOnce(int ms) {
    pollfd p{caller, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return;
    char buffer[4096];
    const ssize_t n = ::read(caller, buffer, sizeof buffer);
    if (n > 0)
      seen.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      lineEnded = true;  // end of input, or EIO once nobody holds the terminal
  }
  // The README's socat line as written, on a free loopback port, this directory and the user
  // nobody; its board says whom it runs as.
  void startSocatRecipe() {
    std::string recipe;
    for (std::istringstream lines(fileText(VORANTIS_SOURCE_DIR "/README.md")); std::getline(lines, recipe);)
      if (recipe.rfind("    socat TCP-LISTEN:2323,", 0) == 0) break;
    const int port = freeLoopbackPort();
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"TCP-LISTEN:2323,", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,"},
             {"/srv/bbs/door1/", dir.prefix()},
             {"/opt/board/bin/board", dir.prefix() + "board-as.sh"},
             {",su=bbs", ",su=nobody"}}) {
      const auto where = recipe.find(from);
      if (where == std::string::npos) return;  // no recipe as this test knows it: no caller
      recipe.replace(where, from.size(), to);
    }
    dir.write("board-as.sh", "#!/bin/sh\nprintf 'WELCOME TO THE BOARD, %s from %s:%s\\r\\n' \"$(id -un)\" \"$VORANTIS_CALLER_ADDR\" \"$VORANTIS_CALLER_PORT\"\n");
    fs::permissions(dir.path() / "board-as.sh", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    dir.write("vorantis.log", "");
    if (::chown((dir.path() / "vorantis.log").c_str(), ::getpwnam("nobody")->pw_uid, -1) != 0) return;
    const std::string errorFile = dir.prefix() + "stderr.txt";
    script = ::fork();
    if (script == 0) {
      ::setsid();
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      ::execl("/bin/sh", "sh", "-c", ("exec " + recipe.substr(4)).c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int tries = 0; tries < 200 && caller < 0; ++tries) {
      caller = connectToLoopback(port);
      if (caller < 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    callerPort = ownPort(caller);
  }

  std::size_t from_ = 0;
  bool ended_ = false;
};

}  // namespace front_door_call
