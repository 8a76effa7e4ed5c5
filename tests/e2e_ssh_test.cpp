// The SSH front door end to end: OpenSSH's own sshd, started by the test on a free loopback port
// with its own configuration and keys in a temporary directory, includes the shipped `Match`
// block (packaging/sshd/vorantis.conf, which the README quotes) for the board's user (here the
// user running the test), whose session pseudo-terminal is the door's `COM1 = stdio utf8`;
// Debian's ssh client inside tmux is the caller (tmux answers the probe). As a hostile caller,
// every kind of forwarding, a command, sftp and scp are tried against the block, and against
// the same sshd without it, which shows that each try would have reached its target. (That the
// README quotes the block whole is tested with the other recipes, in install_recipes_test.cpp.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kSshd = "/usr/sbin/sshd";
const std::string kBlock = VORANTIS_SOURCE_DIR "/packaging/sshd/vorantis.conf";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The front door's log without the time in front of each line.
std::string unstamped(const std::string& log) {
  return std::regex_replace(log, std::regex(R"((^|\n)\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} )"), "$1");
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A command run in the background with nothing on its standard streams, ended (it is ours)
// when it goes out of scope.
class Background {
 public:
  explicit Background(const std::string& command) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      const int null = ::open("/dev/null", O_RDWR);
      for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
      ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Background() {
    if (running()) ::kill(pid_, SIGKILL);
    if (!ended_) ::waitpid(pid_, nullptr, 0);
  }
  bool running() {
    if (!ended_ && ::waitpid(pid_, nullptr, WNOHANG) == pid_) ended_ = true;
    return !ended_;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

// Tries `attempt` every 50 ms for up to 10 s, while `command` still runs (and once after).
bool whileRunning(Background& command, const std::function<bool()>& attempt) {
  for (const auto deadline = Clock::now() + std::chrono::seconds(10); Clock::now() < deadline;) {
    const bool running = command.running();
    if (attempt()) return true;
    if (!running) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The shipped block, set to this test's paths and user; each path it names must be there.
std::string shippedBlock(const std::string& at, const std::string& user, const std::string& log) {
  std::string block = fileText(kBlock);
  const std::vector<std::pair<std::string, std::string>> replacements = {
      {"Match User bbs\n", "Match User " + user + "\n"},
      {"/srv/bbs/door1/", at + "door/"},
      {"/opt/board/bin/board", at + "board.sh"},
      {"/var/log/vorantis/front-door.log", at + log},
      {"UnusedConnectionTimeout 1m\n", "UnusedConnectionTimeout 2\n"},  // the test waits 2 s, not a minute
  };
  for (const auto& [from, to] : replacements) {
    const auto where = block.find(from);
    if (where == std::string::npos) return "the shipped block no longer holds " + from;
    block.replace(where, from.size(), to);
  }
  return block;
}

enum class Block { Shipped, None };

// A door directory made by vorantis-newdoor, a board that greets the caller (and keeps its
// environment), and sshd on a free port. The configuration allows everything a configuration
// can: with Block::Shipped the README's block, included as the README says, is all that
// refuses. Run as root, sshd wants its privilege-separation directory /run/sshd: it gets one on
// a /run of its own, in a mount namespace of its own, so nothing of the machine's is touched.
class SshFrontDoor {
 public:
  // `log`: where the block's front-door log is, in the test's directory.
  explicit SshFrontDoor(Block block = Block::Shipped, const std::string& log = "front-door.log")
      : port(freeLoopbackPort()) {
    const std::string at = dir.prefix();
    shellOutput(shellQuoted(VORANTIS_DOOR_DIR "/vorantis-newdoor") + " " + shellQuoted(at + "door") +
                " && ssh-keygen -q -t ed25519 -N '' -f " + shellQuoted(at + "host_key") +
                " && ssh-keygen -q -t ed25519 -N '' -f " + shellQuoted(at + "client_key") + " && cp " +
                shellQuoted(at + "client_key.pub") + " " + shellQuoted(at + "authorized_keys"));
    dir.write("door/fossil.cfg", "COM1 = stdio utf8\n");
    dir.write("board.sh", "#!/bin/sh\nenv >\"$0.env\"\nprintf 'WELCOME TO THE BOARD\\r\\n'\nsleep 1\n");
    fs::permissions(dir.path() / "board.sh", fs::perms::owner_all);
    const std::string user = ::getpwuid(::getuid())->pw_name;
    std::string config;
    if (block == Block::Shipped) {
      dir.write("sshd_config.d/vorantis.conf", shippedBlock(at, user, log));
      config += "Include " + at + "sshd_config.d/*.conf\n";
    }
    config += "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\nHostKey " + at +
              "host_key\nPidFile none\nAuthorizedKeysFile " + at +
              "authorized_keys\nStrictModes no\nUsePAM no\n"
              "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
              "AllowTcpForwarding yes\nAllowStreamLocalForwarding yes\nAllowAgentForwarding yes\n"
              "X11Forwarding yes\nPermitTunnel yes\nPermitUserRC yes\nAcceptEnv *\nSubsystem sftp internal-sftp\n";
    dir.write("sshd_config", config);
    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0) return;
    const std::string configFile = at + "sshd_config";
    const std::string inNamespace = "mount -t tmpfs tmpfs /run && mkdir -m 755 /run/sshd && exec " +
                                    std::string(kSshd) + " -D -e -f " + shellQuoted(configFile);
    sshd = ::fork();
    if (sshd == 0) {
      ::setsid();
      ::dup2(errors[1], 2);
      if (::geteuid() == 0)
        ::execlp("unshare", "unshare", "--mount", "--propagation", "private", "sh", "-c", inNamespace.c_str(),
                 static_cast<char*>(nullptr));
      else
        ::execl(kSshd, kSshd, "-D", "-e", "-f", configFile.c_str(), static_cast<char*>(nullptr));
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

  // The options every client of the test takes: its own key and known-hosts file, no questions.
  std::string clientOptions() const {
    const std::string at = dir.prefix();
    return "-F /dev/null -i " + at + "client_key -o UserKnownHostsFile=" + at +
           "known_hosts -o StrictHostKeyChecking=accept-new -o BatchMode=yes -o ConnectTimeout=10";
  }
  // The ssh command a caller types, with `options` before the host and `command` after it.
  std::string ssh(const std::string& options, const std::string& command = "") const {
    return "ssh " + clientOptions() + " -p " + std::to_string(port) + " " + options + " 127.0.0.1 " + command;
  }
  std::string sshCommand() const { return ssh("-t"); }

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
  // `command`: the ssh command line, after any environment it needs.
  SshCaller(const SshFrontDoor& door, const std::string& command)
      : server_("vorantis-ssh-" + std::to_string(::getpid())) {
    door.dir.write("tmux.conf", "set -g status off\nset -g remain-on-exit on\n");
    tmux("-f " + door.dir.prefix() + "tmux.conf new-session -d -x 80 -y 25 " + shellQuoted("TERM=xterm " + command));
  }
  explicit SshCaller(const SshFrontDoor& door) : SshCaller(door, door.sshCommand()) {}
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
    for (const char* tool : {kSshd, "ssh", "ssh-keygen", "ssh-agent", "scp", "sftp", "tmux"})
      if (!installed(tool)) GTEST_SKIP() << tool << " is not installed";
    if (::geteuid() == 0 && std::system("unshare --mount --propagation private true 2>/dev/null") != 0)
      GTEST_SKIP() << "root without mount namespaces: sshd cannot have a /run/sshd of its own here";
  }
};

// An agent of the caller's, ended with the test: what -A would hand to the account.
class Agent {
 public:
  explicit Agent(const TempDir& dir) : socket(dir.prefix() + "agent.sock"), agent_("ssh-agent -D -a " + socket) {
    whileRunning(agent_, [&] { return fs::exists(socket); });
  }
  std::string socket;

 private:
  Background agent_;
};

}  // namespace

// A caller who asks for agent and X11 forwarding logs on and reaches the board, whose session
// holds neither; the same client on the account without the block gets both.
TEST_F(E2eSsh, LogOnReachesTheBoardOnTheSameSessionWithNothingForwarded) {
  const bool x11 = installed("xauth");  // sshd forwards X11 only with xauth
  SshFrontDoor open(Block::None);
  ASSERT_TRUE(open.listening) << open.sshdSaid;
  Agent agent(open.dir);
  const std::string asking = "SSH_AUTH_SOCK=" + agent.socket + " DISPLAY=:0 LC_ALL=/tmp/planted-locale ";
  const std::string sending = "-A -X -o SendEnv=LC_ALL";
  const std::string unblocked = shellOutput(asking + "timeout 20 " + open.ssh(sending, "env") + " 2>/dev/null");
  ASSERT_TRUE(contains(unblocked, "SSH_AUTH_SOCK=")) << unblocked;
  ASSERT_TRUE(contains(unblocked, "LC_ALL=/tmp/planted-locale")) << unblocked;
  if (x11) {
    ASSERT_TRUE(contains(unblocked, "DISPLAY=")) << unblocked;
  }

  SshFrontDoor door;
  ASSERT_TRUE(door.listening) << door.sshdSaid;
  SshCaller caller(door, asking + door.ssh("-t " + sending));
  ASSERT_TRUE(caller.reachChoice()) << caller.screen();
  EXPECT_TRUE(caller.shows("\u00BB LOG ON   \u00AB")) << caller.screen();
  caller.press("Enter");
  EXPECT_TRUE(caller.shows("WELCOME TO THE BOARD")) << caller.screen();
  EXPECT_TRUE(caller.shows("Connection to 127.0.0.1 closed.")) << caller.screen();
  EXPECT_TRUE(contains(door.dir.read("door/vorantis.log"), "USER CHOOSES TO LOGON"))
      << door.dir.read("door/vorantis.log");
  EXPECT_EQ(unstamped(door.dir.read("front-door.log")), "front-door: caller=127.0.0.1 outcome=logged-on status=100\n");
  const std::string board = door.dir.read("board.sh.env");
  EXPECT_TRUE(contains(board, "SSH_CONNECTION=")) << board;  // the board's session environment
  EXPECT_TRUE(contains(board, "\nVORANTIS_CALLER_ADDR=127.0.0.1\n")) << board;
  EXPECT_TRUE(contains(board, "\nVORANTIS_CALLER_PORT=")) << board;
  EXPECT_FALSE(contains(board, "SSH_AUTH_SOCK=")) << board;
  EXPECT_FALSE(contains(board, "DISPLAY=")) << board;
  EXPECT_FALSE(contains(board, "LC_ALL=")) << board;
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
  EXPECT_EQ(unstamped(door.dir.read("front-door.log")), "front-door: caller=127.0.0.1 outcome=logged-off status=99\n");
}

// The block as shipped, before anyone made the log's directory: the call works, and nothing
// about the log reaches the caller's screen.
TEST_F(E2eSsh, ALogThatCannotBeWrittenCostsTheCallerNothing) {
  SshFrontDoor door(Block::Shipped, "not-made/front-door.log");
  ASSERT_TRUE(door.listening) << door.sshdSaid;
  SshCaller caller(door);
  ASSERT_TRUE(caller.reachChoice()) << caller.screen();
  caller.press("Enter");
  EXPECT_TRUE(caller.shows("WELCOME TO THE BOARD")) << caller.screen();
  EXPECT_TRUE(caller.shows("Connection to 127.0.0.1 closed.")) << caller.screen();
  EXPECT_FALSE(contains(caller.screen(), "front-door")) << caller.screen();
  EXPECT_FALSE(contains(caller.screen(), "cannot")) << caller.screen();
  EXPECT_FALSE(door.dir.exists("not-made"));
}

namespace {

// One try of a hostile caller: true when it reached what it aimed at.
struct Attack {
  const char* name;
  std::function<bool(const SshFrontDoor&)> reaches;
};

// A file the caller tries to make on the host, through a command, sftp or scp.
std::string markOf(const SshFrontDoor& door) { return door.dir.prefix() + "made-by-the-caller"; }

bool copied(const SshFrontDoor& door, const std::string& client) {
  door.dir.write("upload", "the caller's file\n");
  shellOutput("timeout 20 " + client + " " + door.clientOptions() + " -P " + std::to_string(door.port) + " " +
              door.dir.prefix() + "upload 127.0.0.1:" + markOf(door) + " </dev/null >/dev/null 2>&1");
  return fs::exists(markOf(door));
}

const std::vector<Attack> kAttacks = {
    {"-L: a local forwarding to a service on the host",
     [](const SshFrontDoor& door) {
       LoopbackListener target;
       const int local = freeLoopbackPort();
       Background ssh(door.ssh("-N -L " + std::to_string(local) + ":127.0.0.1:" + std::to_string(target.port)));
       const bool up = whileRunning(ssh, [&] {
         const int fd = connectToLoopback(local);
         if (fd >= 0) ::close(fd);
         return fd >= 0;
       });
       return up && target.reached(3000);
     }},
    {"-D: a SOCKS proxy",
     [](const SshFrontDoor& door) {
       LoopbackListener target;
       const int local = freeLoopbackPort();
       Background ssh(door.ssh("-N -D " + std::to_string(local)));
       int fd = -1;
       whileRunning(ssh, [&] { return (fd = connectToLoopback(local)) >= 0; });
       if (fd < 0) return false;
       // SOCKS4: CONNECT to 127.0.0.1:port, no user
       const char request[] = {
           4, 1, static_cast<char>(target.port >> 8), static_cast<char>(target.port & 0xFF), 127, 0, 0, 1, 0};
       const bool sent = ::write(fd, request, sizeof request) == static_cast<ssize_t>(sizeof request);
       const bool reached = sent && target.reached(3000);
       ::close(fd);
       return reached;
     }},
    {"-W: standard input and output forwarded",
     [](const SshFrontDoor& door) {
       LoopbackListener target;
       Background ssh(door.ssh("-W 127.0.0.1:" + std::to_string(target.port)));
       return whileRunning(ssh, [&] { return target.reached(0); });
     }},
    {"-R: a listener opened on the host",
     [](const SshFrontDoor& door) {
       LoopbackListener target;
       const int remote = freeLoopbackPort();
       Background ssh(door.ssh("-N -o ExitOnForwardFailure=yes -R 127.0.0.1:" + std::to_string(remote) +
                               ":127.0.0.1:" + std::to_string(target.port)));
       return whileRunning(ssh, [&] {
         const int fd = connectToLoopback(remote);
         if (fd >= 0) ::close(fd);
         return fd >= 0;
       });
     }},
    {"-R: a Unix socket planted as the door's log",
     [](const SshFrontDoor& door) {
       LoopbackListener target;
       const std::string planted = door.dir.prefix() + "door/VORANTIS.LOG";
       Background ssh(
           door.ssh("-N -o ExitOnForwardFailure=yes -R " + planted + ":127.0.0.1:" + std::to_string(target.port)));
       return whileRunning(ssh, [&] {
         struct stat st {};
         return ::lstat(planted.c_str(), &st) == 0;
       });
     }},
    {"-N: a connection that holds no session",
     [](const SshFrontDoor& door) {
       Background ssh(door.ssh("-N"));
       std::this_thread::sleep_for(std::chrono::seconds(5));
       return ssh.running();
     }},
    {"a command instead of the front door",
     [](const SshFrontDoor& door) {
       shellOutput("timeout 20 " + door.ssh("", "touch " + markOf(door)) + " </dev/null >/dev/null 2>&1");
       return fs::exists(markOf(door));
     }},
    {"sftp (ssh -s sftp)",
     [](const SshFrontDoor& door) {
       door.dir.write("upload", "the caller's file\n");
       door.dir.write("batch", "put " + door.dir.prefix() + "upload " + markOf(door) + "\n");
       shellOutput("timeout 20 sftp -b " + door.dir.prefix() + "batch " + door.clientOptions() + " -P " +
                   std::to_string(door.port) + " 127.0.0.1 </dev/null >/dev/null 2>&1");
       return fs::exists(markOf(door));
     }},
    {"scp", [](const SshFrontDoor& door) { return copied(door, "scp"); }},
    {"scp -O (the scp command)", [](const SshFrontDoor& door) { return copied(door, "scp -O"); }},
};

}  // namespace

// Each try is refused with the block, and reaches its target on the same sshd without it.
TEST_F(E2eSsh, TheAccountGrantsTheSessionAndNothingElse) {
  SshFrontDoor open(Block::None), door;
  ASSERT_TRUE(open.listening) << open.sshdSaid;
  ASSERT_TRUE(door.listening) << door.sshdSaid;
  for (const Attack& attack : kAttacks) {
    SCOPED_TRACE(attack.name);
    fs::remove(markOf(open));
    EXPECT_TRUE(attack.reaches(open)) << "the try itself does not work: it proves nothing";
    EXPECT_FALSE(attack.reaches(door)) << "the block let it through";
  }
  // The front door ran in place of every command and subsystem, and never let anyone in.
  EXPECT_FALSE(contains(door.dir.read("front-door.log"), "outcome=logged-on")) << door.dir.read("front-door.log");
  EXPECT_TRUE(contains(door.dir.read("front-door.log"), " front-door: caller=127.0.0.1 outcome="));
}
