// The built door end to end on real links, each run in a temporary copy of the door directory:
// a caller on a pseudo-terminal (the door's standard streams, as a board hands them over), a
// telnet caller on a loopback socket through socat and the front-door script, and Debian's
// telnet client inside tmux as a real terminal (tmux answers the probe itself; the client names
// its terminal, which chooses UTF-8).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/door_calls.h"
#include "support/loopback.h"
#include "support/proc_locks.h"
#include "support/shell.h"
#include "support/temp_dir.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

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
  // The door opens the negotiation and asks for the terminal type; the client agrees and names
  // one that wants CP437.
  ASSERT_TRUE(caller.waitFor("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x18"s)) << caller.seen;
  sendAll(fd, "\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00\xff\xfb\x18"s);
  ASSERT_TRUE(caller.waitFor("\xff\xfa\x18\x01\xff\xf0"s)) << caller.seen;  // SB TTYPE SEND
  sendAll(fd, "\xff\xfa\x18\x00" "ANSI-BBS\xff\xf0"s);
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
  DoorCopy door("COM1 = stdio telnet\n");  // Debian's telnet names TERM (xterm here): UTF-8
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

// A caller who hangs up while the door still waits for the log's lock at its start (another
// process holds it) is a caller gone, not a stop: once the lock is free the run goes on to the
// carrier check, finds the line gone and ends as any call without carrier there does.
TEST(E2eLinks, AHangUpDuringTheStartUpWaitForTheLogIsNoCarrier) {
  DoorCopy door("COM1 = stdio\n");
  door.dir.write("vorantis.log", "");
  const int holder = ::open(door.path("vorantis.log").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  struct stat info {};
  ASSERT_EQ(::fstat(holder, &info), 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  if (blockedLockWaiters(info.st_ino) < 0) GTEST_SKIP() << "no /proc/locks to see the door wait in";
  DoorOnPty call(door);
  ASSERT_GT(call.pid, 0);
  ASSERT_TRUE(aWaiterBlocks(info.st_ino));  // the separator, the run's first line
  ::kill(call.pid, SIGHUP);
  ::close(holder);
  EXPECT_EQ(exitStatus(call.pid), 99);
  const std::string log = door.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
  EXPECT_EQ(log.find("\r\n"), 0u) << log;
  EXPECT_NE(log.find(" \xFE [VORANTIS 1.20] 1 \r\n"), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with(" \xFE NO CARRIER DETECTED\r\n")) << log;
  Reader caller(call.master);
  caller.pollOnce(50);
  EXPECT_EQ(caller.seen, "");  // a line gone is sent nothing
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
