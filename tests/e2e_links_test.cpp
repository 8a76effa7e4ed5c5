// The built door end to end on real links, each run in a temporary copy of the door directory:
// a caller on a pseudo-terminal (the door's standard streams, as a board hands them over), a
// telnet caller on a loopback socket through socat and the front-door script, and Debian's
// telnet client inside tmux as a real terminal (tmux answers the probe itself).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"
#include "support/shell.h"
#include "support/temp_dir.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(20);

const std::string kProbe = "\x1b[6n";
const std::string kPrompt = "press any key to continue";
const std::string kLogOnChosen = "LOG ON   \xAE";                       // pos1.ans: the arrows around the choice
const std::string kLogOffChosen = "LOG OFF  \xAE";                      // pos2.ans
const std::string kOverlayEnd = "hang up the line            \x1b[0m";  // both overlays end so

// A copy of the built door directory with its own fossil.cfg.
class DoorCopy {
 public:
  explicit DoorCopy(const std::string& fossilCfg) {
    fs::copy(VORANTIS_DOOR_DIR, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove(dir.path() / "vorantis.log");  // left by an earlier `make run`: each test starts anew
    dir.write("fossil.cfg", fossilCfg);
    // One theme, so that the prompt lines are known.
    fs::remove(dir.path() / "ansi" / "logo.a2");
    fs::remove(dir.path() / "ansi" / "prompt.a2");
    // A board that greets the caller on the connection the door leaves up.
    dir.write("board.sh", "#!/bin/sh\nprintf 'WELCOME TO THE BOARD\\r\\n'\nsleep 1\n");
    fs::permissions(dir.path() / "board.sh", fs::perms::owner_all);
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

void sendAll(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// The exit status of `pid` within the patience; kills it (it is ours) when it does not end.
std::optional<int> exitStatus(pid_t pid) {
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
  explicit DoorOnPty(const DoorCopy& door) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    const std::string device = ::ptsname(master);
    board = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    found = termios{};
    ::tcgetattr(board, &found);
    const std::string program = door.path("vorantis");
    const std::string errors = door.path("stderr.txt");
    pid = ::fork();
    if (pid == 0) {
      ::setsid();
      const int line = ::open(device.c_str(), O_RDWR);  // becomes the controlling terminal
      const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(line, 0);
      ::dup2(line, 1);
      ::dup2(err, 2);
      ::execl(program.c_str(), program.c_str(), "1", static_cast<char*>(nullptr));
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

// A caller on the pty answers the probe, ends the rotation with Enter and waits for the first
// overlay: the door is at the choice with log on shown.
testing::AssertionResult reachTheChoice(const DoorOnPty& call, Reader& caller) {
  if (!caller.waitFor(kProbe)) return testing::AssertionFailure() << "no probe: " << caller.seen;
  sendAll(call.master, "\x1b[24;80R");
  if (!caller.waitFor(kPrompt)) return testing::AssertionFailure() << "no prompt line: " << caller.seen;
  if (!caller.endRotation([&] { sendAll(call.master, "\r"); }))
    return testing::AssertionFailure() << "the rotation did not end: " << caller.seen;
  if (!caller.waitForOverlay(kLogOnChosen)) return testing::AssertionFailure() << "no overlay: " << caller.seen;
  return testing::AssertionSuccess();
}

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

}  // namespace

TEST(E2eLinks, ACallerOnAPtyLogsOnAndTheLineStaysUp) {
  DoorCopy door("COM1 = stdio\n");
  DoorOnPty call(door);
  ASSERT_GT(call.pid, 0);
  Reader caller(call.master);
  ASSERT_TRUE(caller.waitFor(kProbe)) << caller.seen;
  sendAll(call.master, "\x1b[24;80R");
  ASSERT_TRUE(caller.waitFor("found.")) << caller.seen;
  ASSERT_TRUE(caller.waitFor(kPrompt)) << caller.seen;
  ASSERT_TRUE(caller.endRotation([&] { sendAll(call.master, " "); })) << caller.seen;
  ASSERT_TRUE(caller.waitForOverlay(kLogOnChosen)) << caller.seen;
  sendAll(call.master, " ");
  ASSERT_TRUE(caller.waitForOverlay(kLogOffChosen)) << caller.seen;
  sendAll(call.master, "x");
  ASSERT_TRUE(caller.waitForOverlay(kLogOnChosen)) << caller.seen;
  sendAll(call.master, "\r");
  EXPECT_EQ(exitStatus(call.pid), 100);
  EXPECT_NE(door.log().find("ANSI DETECTED"), std::string::npos) << door.log();
  EXPECT_NE(door.log().find("USER CHOOSES TO LOGON"), std::string::npos) << door.log();
  EXPECT_EQ(door.dir.read("stderr.txt"), "");

  // The board finds its terminal as it left it, and the caller is still there.
  termios after{};
  ASSERT_EQ(::tcgetattr(call.board, &after), 0);
  EXPECT_EQ(after.c_lflag, call.found.c_lflag);
  EXPECT_EQ(after.c_iflag, call.found.c_iflag);
  EXPECT_EQ(after.c_oflag, call.found.c_oflag);
  EXPECT_EQ(::fcntl(call.board, F_GETFL) & O_NONBLOCK, 0);
  sendAll(call.board, "BOARD\r\n");
  EXPECT_TRUE(caller.waitFor("BOARD")) << caller.seen;
}

TEST(E2eLinks, ACallerOnAPtyHangsUpAtTheChoice) {
  DoorCopy door("COM1 = stdio\n");
  DoorOnPty call(door);
  ASSERT_GT(call.pid, 0);
  Reader caller(call.master);
  ASSERT_TRUE(reachTheChoice(call, caller));
  call.hangUp();  // SIGHUP to the door, and the end of its input
  EXPECT_EQ(exitStatus(call.pid), 99);
  EXPECT_NE(door.log().find("NO CARRIER DETECTED"), std::string::npos) << door.log();
  EXPECT_EQ(door.log().find("USER CHOOSES"), std::string::npos) << door.log();
}

TEST(E2eLinks, ATelnetCallerThroughSocatLogsOnAndReachesTheBoard) {
  if (!installed("socat")) GTEST_SKIP() << "socat is not installed";
  DoorCopy door("COM1 = stdio telnet\n");
  FrontDoor front(door);
  const int fd = front.connectCaller();
  ASSERT_GE(fd, 0);
  Reader caller(fd);
  // The door opens the negotiation; the client agrees and offers a terminal type unasked.
  ASSERT_TRUE(caller.waitFor("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00"s)) << caller.seen;
  sendAll(fd, "\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00\xff\xfb\x18"s);
  ASSERT_TRUE(caller.waitFor("\xff\xfe\x18"s)) << caller.seen;  // DONT TTYPE
  ASSERT_TRUE(caller.waitFor(kProbe)) << caller.seen;
  sendAll(fd,
          "\x1b[\xff\xf1"
          "24;80R"s);  // a NOP inside the answer changes nothing
  ASSERT_TRUE(caller.waitFor("found.")) << caller.seen;
  ASSERT_TRUE(caller.waitFor(kPrompt)) << caller.seen;
  ASSERT_TRUE(caller.endRotation([&] { sendAll(fd, " "); })) << caller.seen;
  ASSERT_TRUE(caller.waitForOverlay(kLogOnChosen)) << caller.seen;
  sendAll(fd, "\r\n");  // Enter as a telnet client sends it: one CR for the door
  ASSERT_TRUE(caller.waitFor("WELCOME TO THE BOARD\r\n")) << caller.seen;
  EXPECT_TRUE(caller.waitForEnd());
  ::close(fd);
  EXPECT_TRUE(door.fileHas("stderr.txt", "front-door: caller=127.0.0.1 outcome=logged-on status=100")) << door.dir.read("stderr.txt");
  EXPECT_NE(door.log().find("USER CHOOSES TO LOGON"), std::string::npos) << door.log();
}

TEST(E2eLinks, TelnetInTmuxShowsUtf8AndLogsOff) {
  if (!installed("socat") || !installed("telnet") || !installed("tmux"))
    GTEST_SKIP() << "socat, telnet or tmux missing";
  DoorCopy door("COM1 = stdio telnet utf8\n");
  FrontDoor front(door);
  const std::string server = "vorantis-links-" + std::to_string(::getpid());
  const auto tmux = [&](const std::string& arguments) {
    return shellOutput("tmux -L " + server + " " + arguments + " 2>/dev/null");
  };
  // The server goes with the test, also when an assertion ends it early.
  struct KillServer {
    std::function<std::string(const std::string&)> tmux;
    ~KillServer() { tmux("kill-server"); }
  } killServer{tmux};
  door.dir.write("tmux.conf", "set -g status off\nset -g remain-on-exit on\n");
  tmux("-f " + door.path("tmux.conf") + " new-session -d -x 80 -y 25 'TERM=xterm telnet 127.0.0.1 " +
       std::to_string(front.port) + "'");
  const auto screenHas = [&](const std::string& text, bool colours = false) {
    for (int tries = 0; tries < 400; ++tries) {
      if (tmux("capture-pane -t 0 -p" + std::string(colours ? " -e" : "")).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  // The client connects once socat listens; until then it may have to be told again.
  ASSERT_TRUE(screenHas(kPrompt)) << tmux("capture-pane -t 0 -p");
  EXPECT_TRUE(screenHas("\u2591\u2591\u2591")) << tmux("capture-pane -t 0 -p");  // CP437 0xB0 as UTF-8
  // Space until the notice shows: a key that comes while a prompt line is being sent is taken
  // by that send.
  const auto noticeShown = [&] {
    for (int polls = 0; polls < 20; ++polls) {
      if (tmux("capture-pane -t 0 -p").find("Make your choice") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  for (int tries = 0; tries < 30; ++tries) {
    tmux("send-keys -t 0 Space");
    if (noticeShown()) break;
  }
  ASSERT_TRUE(screenHas("hang up the line")) << tmux("capture-pane -t 0 -p");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // keys before the first overlay is up are dropped
  tmux("send-keys -t 0 Space");
  // pos2.ans: LOG OFF on red between its arrows, bytes 0xAF and 0xAE that reach a UTF-8 caller as
  // the glyphs the operator sees
  ASSERT_TRUE(screenHas("41m \u00BB LOG OFF  \u00AB", true)) << tmux("capture-pane -t 0 -p -e");
  tmux("send-keys -t 0 Enter");
  EXPECT_TRUE(screenHas("Connection closed by foreign host.")) << tmux("capture-pane -t 0 -p");
  EXPECT_TRUE(door.fileHas("stderr.txt", "front-door: caller=127.0.0.1 outcome=logged-off status=99")) << door.dir.read("stderr.txt");
  EXPECT_NE(door.log().find("ANSI DETECTED"), std::string::npos) << door.log();
  EXPECT_NE(door.log().find("USER CHOOSES TO LOGOFF"), std::string::npos) << door.log();
}

// A caller who stops reading while a long goodbye goes out holds the door in its transmit and
// drain waits; a board that stops the node (SIGTERM) still gets 255 at once, and a hang-up
// (SIGHUP) ends the run as a log-off whose line is dropped.
TEST(E2eLinks, AStalledCallerCannotHoldTheDoorAgainstAStop) {
  for (const auto& [signalNumber, status] : {std::pair{SIGTERM, 255}, std::pair{SIGHUP, 99}}) {
    SCOPED_TRACE(testing::Message() << "signal " << signalNumber);
    DoorCopy door("COM1 = stdio\n");
    std::string goodbye;
    while (goodbye.size() < 1024 * 1024) goodbye += "GOODBYE, AND COME BACK SOON\r\n";
    door.dir.write("ansi/goodbye.ans", goodbye);
    DoorOnPty call(door);
    ASSERT_GT(call.pid, 0);
    Reader caller(call.master);
    ASSERT_TRUE(reachTheChoice(call, caller));
    sendAll(call.master, " ");
    ASSERT_TRUE(caller.waitForOverlay(kLogOffChosen)) << caller.seen;
    sendAll(call.master, "\r");  // and reads no more: the goodbye backs up in the terminal
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int ignored = 0;
    ASSERT_EQ(::waitpid(call.pid, &ignored, WNOHANG), 0);  // still held by the caller
    ::kill(call.pid, signalNumber);
    EXPECT_EQ(exitStatus(call.pid), status);
  }
}
