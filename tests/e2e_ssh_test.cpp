// The SSH front door end to end: OpenSSH's own sshd, started by the test on a free loopback port
// with its own configuration and keys in a temporary directory, forces the front door on the
// board's user (here the user running the test), whose session pseudo-terminal is the door's
// `COM1 = stdio utf8`; Debian's ssh client inside tmux is the caller (tmux answers the probe).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/shell.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kSshd = "/usr/sbin/sshd";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A free loopback port for the listener (sshd takes a number only).
int freePort() {
  const std::string port = shellOutput(
      "python3 -c 'import socket; s = socket.socket(); s.bind((\"127.0.0.1\", 0)); print(s.getsockname()[1])'");
  return std::atoi(port.c_str());
}

// A door directory made by vorantis-newdoor, a board that greets the caller, and sshd on a free
// port forcing the front door on the user who runs the test. Run as root, sshd wants its
// privilege-separation directory /run/sshd: it gets one on a /run of its own, in a mount namespace
// of its own, so nothing of the machine's is touched.
class SshFrontDoor {
 public:
  SshFrontDoor() : port(freePort()) {
    const std::string at = dir.prefix();
    shellOutput(shellQuoted(VORANTIS_DOOR_DIR "/vorantis-newdoor") + " " + shellQuoted(at + "door") +
                " && ssh-keygen -q -t ed25519 -N '' -f " + shellQuoted(at + "host_key") +
                " && ssh-keygen -q -t ed25519 -N '' -f " + shellQuoted(at + "client_key") + " && cp " +
                shellQuoted(at + "client_key.pub") + " " + shellQuoted(at + "authorized_keys"));
    dir.write("door/fossil.cfg", "COM1 = stdio utf8\n");
    dir.write("board.sh", "#!/bin/sh\nprintf 'WELCOME TO THE BOARD\\r\\n'\nsleep 1\n");
    fs::permissions(dir.path() / "board.sh", fs::perms::owner_all);
    const std::string user = ::getpwuid(::getuid())->pw_name;
    dir.write("sshd_config", "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\nHostKey " + at +
                                 "host_key\nPidFile none\n"
                                 "AuthorizedKeysFile " +
                                 at +
                                 "authorized_keys\nStrictModes no\nUsePAM no\n"
                                 "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                 "Match User " +
                                 user +
                                 "\n"
                                 "\tForceCommand " +
                                 at + "door/front-door.sh 1 " + at + "board.sh 2>>" + at + "front-door.log\n");
    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0) return;
    const std::string config = at + "sshd_config";
    const std::string inNamespace = "mount -t tmpfs tmpfs /run && mkdir -m 755 /run/sshd && exec " +
                                    std::string(kSshd) + " -D -e -f " + shellQuoted(config);
    sshd = ::fork();
    if (sshd == 0) {
      ::setsid();
      ::dup2(errors[1], 2);
      if (::geteuid() == 0)
        ::execlp("unshare", "unshare", "--mount", "--propagation", "private", "sh", "-c", inNamespace.c_str(),
                 static_cast<char*>(nullptr));
      else
        ::execl(kSshd, kSshd, "-D", "-e", "-f", config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(errors[1]);
    sshdErrors = errors[0];
    // Ready once it says so; what it says until then explains a failure.
    const std::string ready = "Server listening on 127.0.0.1 port " + std::to_string(port);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!contains(sshdSaid, ready) && Clock::now() < deadline) {
      pollfd p{sshdErrors, POLLIN, 0};
      if (::poll(&p, 1, 100) != 1) continue;
      char buffer[1024];
      const ssize_t n = ::read(sshdErrors, buffer, sizeof buffer);
      if (n <= 0) break;
      sshdSaid.append(buffer, static_cast<std::size_t>(n));
    }
    listening = contains(sshdSaid, ready);
  }
  ~SshFrontDoor() {
    if (sshd > 0) {
      ::kill(sshd, SIGTERM);
      ::waitpid(sshd, nullptr, 0);
    }
    if (sshdErrors >= 0) ::close(sshdErrors);
  }

  // The ssh command a caller types, with the test's own key and known-hosts file.
  std::string sshCommand() const {
    const std::string at = dir.prefix();
    return "ssh -F /dev/null -i " + at + "client_key -o UserKnownHostsFile=" + at +
           "known_hosts -o StrictHostKeyChecking=accept-new -o BatchMode=yes -p " + std::to_string(port) +
           " -t 127.0.0.1";
  }

  TempDir dir;
  int port;
  pid_t sshd = -1;
  int sshdErrors = -1;
  std::string sshdSaid;
  bool listening = false;
};

// The caller: ssh in an 80x25 tmux pane of a server of our own, killed with everything in it.
class SshCaller {
 public:
  explicit SshCaller(const SshFrontDoor& door) : server_("vorantis-ssh-" + std::to_string(::getpid())) {
    door.dir.write("tmux.conf", "set -g status off\nset -g remain-on-exit on\n");
    tmux("-f " + door.dir.prefix() + "tmux.conf new-session -d -x 80 -y 25 " +
         shellQuoted("TERM=xterm " + door.sshCommand()));
  }
  ~SshCaller() { tmux("kill-server"); }

  std::string screen() { return tmux("capture-pane -t 0 -p"); }
  void press(const std::string& key) { tmux("send-keys -t 0 " + key); }
  // Waits up to `polls` times 50 ms for `text` on the screen.
  bool shows(const std::string& text, int polls = 400) {
    for (int i = 0; i < polls; ++i) {
      if (contains(screen(), text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Presses Space until the notice and the first overlay are up: a key that comes before the
  // prompt lines, or while one is being sent, is taken or dropped by the door.
  bool reachChoice() {
    for (int tries = 0; tries < 30; ++tries) {
      press("Space");
      if (shows("hang up the line", 20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // keys before the overlay are dropped
        return true;
      }
    }
    return false;
  }

 private:
  std::string tmux(const std::string& arguments) {
    return shellOutput("tmux -L " + server_ + " " + arguments + " 2>/dev/null");
  }
  std::string server_;
};

class E2eSsh : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {kSshd, "ssh", "ssh-keygen", "tmux", "python3"})
      if (!installed(tool)) GTEST_SKIP() << tool << " is not installed";
    if (::geteuid() == 0 && std::system("unshare --mount --propagation private true 2>/dev/null") != 0)
      GTEST_SKIP() << "root without mount namespaces: sshd cannot have a /run/sshd of its own here";
  }
};

}  // namespace

TEST_F(E2eSsh, LogOnReachesTheBoardOnTheSameSession) {
  SshFrontDoor door;
  ASSERT_TRUE(door.listening) << door.sshdSaid;
  SshCaller caller(door);
  ASSERT_TRUE(caller.reachChoice()) << caller.screen();
  EXPECT_TRUE(caller.shows("\u00BB LOG ON   \u00AB")) << caller.screen();
  caller.press("Enter");
  EXPECT_TRUE(caller.shows("WELCOME TO THE BOARD")) << caller.screen();
  EXPECT_TRUE(caller.shows("Connection to 127.0.0.1 closed.")) << caller.screen();
  EXPECT_TRUE(contains(door.dir.read("door/vorantis.log"), "USER CHOOSES TO LOGON"))
      << door.dir.read("door/vorantis.log");
  EXPECT_EQ(door.dir.read("front-door.log"), "front-door: vorantis ended with 100\n");
}

TEST_F(E2eSsh, LogOffEndsTheSession) {
  SshFrontDoor door;
  ASSERT_TRUE(door.listening) << door.sshdSaid;
  SshCaller caller(door);
  ASSERT_TRUE(caller.reachChoice()) << caller.screen();
  caller.press("Space");
  ASSERT_TRUE(caller.shows("\u00BB LOG OFF  \u00AB")) << caller.screen();
  caller.press("Enter");
  EXPECT_TRUE(caller.shows("Connection to 127.0.0.1 closed.")) << caller.screen();
  EXPECT_FALSE(contains(caller.screen(), "WELCOME TO THE BOARD"));
  EXPECT_TRUE(contains(door.dir.read("door/vorantis.log"), "USER CHOOSES TO LOGOFF"))
      << door.dir.read("door/vorantis.log");
  EXPECT_EQ(door.dir.read("front-door.log"), "front-door: vorantis ended with 99\n");
}
