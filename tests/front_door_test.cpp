// The front-door script end to end, on the two links it is run on (a pseudo-terminal as sshd
// hands it over, a socket as socat, inetd and systemd do): the time limit drops an idle caller
// and never cuts the board short; no signal costs the status line or a logged-on caller's board;
// the README's socat recipe runs every call as the board's user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/loopback.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPatience = std::chrono::seconds(30);
const std::string kStatusPrefix = "front-door: vorantis ended with ";

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The caller's link: a pseudo-terminal or a socket pair handed to the script, or a TCP
// connection to the README's socat recipe (as root: each call as the user nobody).
enum class Link { Pty, Socket, SocatRecipe };

// A copy of the built door directory, with a board that leaves a mark when it starts and when it
// ends, and the front door started on one call: the script is the leader of a session of its
// own, so that whatever it leaves behind can be found.
class FrontDoorCall {
 public:
  FrontDoorCall(Link link, const std::vector<std::string>& options, int boardSeconds = 1,
                bool closedStandardError = false) {
    fs::copy(VORANTIS_DOOR_DIR, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove(dir.path() / "vorantis.log");
    fs::remove(dir.path() / "ansi" / "logo.a2");  // one theme, so that the prompt line is known
    fs::remove(dir.path() / "ansi" / "prompt.a2");
    dir.write("fossil.cfg", "COM1 = stdio\n");
    dir.write("board.sh",
              "#!/bin/sh\n: >\"$0.started\"\nprintf 'WELCOME TO THE BOARD\\r\\n'\nsleep \"$1\"\n: >\"$0.ended\"\n");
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
    for (const std::string& word : {std::string("1"), dir.prefix() + "board.sh", std::to_string(boardSeconds)})
      words.push_back(word);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string errorFile = dir.prefix() + "stderr.txt";
    script = ::fork();
    if (script == 0) {
      ::setsid();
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

  TempDir dir;
  int caller = -1;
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
    dir.write("board-as.sh", "#!/bin/sh\nprintf 'WELCOME TO THE BOARD, %s\\r\\n' \"$(id -un)\"\n");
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
  }

  std::size_t from_ = 0;
  bool ended_ = false;
};

class FrontDoor : public testing::Test {
 protected:
  void SetUp() override {
    if (!installed("timeout")) GTEST_SKIP() << "timeout (coreutils) is not installed";
  }
};

}  // namespace

TEST_F(FrontDoor, AnIdleCallerIsDroppedAtTheTimeLimitAndNobodyReachesTheBoard) {
  for (const Link link : {Link::Pty, Link::Socket}) {
    SCOPED_TRACE(link == Link::Pty ? "pseudo-terminal" : "socket");
    const auto start = Clock::now();
    FrontDoorCall call(link, {"--time-limit", "3"});
    ASSERT_GE(call.caller, 0);
    ASSERT_TRUE(call.waitFor("\x1b[6n")) << call.tail();
    call.send("\x1b[24;80R");
    ASSERT_TRUE(call.waitFor("found.")) << call.tail();  // in the door, and idle from here on
    EXPECT_TRUE(call.waitForLineEnd()) << "the caller is still connected";
    EXPECT_EQ(call.exitStatus(), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(call.errors(), "front-door: vorantis stopped: time limit\n");
    EXPECT_FALSE(call.dir.exists("board.sh.started"));
    EXPECT_EQ(call.log().find("USER CHOOSES"), std::string::npos) << call.log();
    EXPECT_EQ(call.leftBehind(), std::vector<pid_t>{});
  }
}

TEST_F(FrontDoor, TheLimitCoversTheDoorAndNeverTheBoard) {
  FrontDoorCall call(Link::Socket, {"--time-limit=7"}, /*boardSeconds=*/6);  // the board runs past the limit
  ASSERT_TRUE(call.reachTheChoice());
  call.send("\r");
  ASSERT_TRUE(call.waitFor("WELCOME TO THE BOARD")) << call.tail();
  EXPECT_TRUE(call.waitForLineEnd());
  EXPECT_EQ(call.exitStatus(), 0);
  EXPECT_TRUE(call.dir.exists("board.sh.ended")) << "the board was cut short";
  EXPECT_EQ(call.errors(), kStatusPrefix + "100\n");
}

// What a Ctrl-C or Ctrl-\ typed on the caller's terminal delivers, to its foreground process
// group (the script, timeout and the door): sent while the goodbye backs up on a caller who has
// stopped reading, the door ends, and the script still says how.
TEST_F(FrontDoor, ASignalToTheTerminalsProcessGroupNeverCostsTheStatusLine) {
  for (const int signalNumber : {SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signalNumber));
    FrontDoorCall call(Link::Pty, {});
    std::string goodbye;
    while (goodbye.size() < 1024 * 1024) goodbye += "GOODBYE, AND COME BACK SOON\r\n";
    call.dir.write("ansi/goodbye.ans", goodbye);
    ASSERT_TRUE(call.reachTheChoice());
    call.send(" ");
    ASSERT_TRUE(call.waitFor("LOG OFF")) << call.tail();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    call.send("\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // and reads no more
    ASSERT_EQ(::ioctl(call.caller, TIOCSIG, signalNumber), 0);
    EXPECT_EQ(call.exitStatus(), 0) << call.errors();
    // (after the shell's own word for a program that a signal ended, such as "Quit")
    EXPECT_NE(call.errors().find(kStatusPrefix), std::string::npos) << call.errors();
    EXPECT_FALSE(call.dir.exists("board.sh.started"));
  }
}

// socat's, inetd's or a closed terminal's standard error raises SIGPIPE at the status line; the
// caller who logged on still gets the board.
TEST_F(FrontDoor, AClosedStandardErrorNeverCostsALoggedOnCallerTheBoard) {
  FrontDoorCall call(Link::Socket, {}, 1, /*closedStandardError=*/true);
  ASSERT_TRUE(call.reachTheChoice());
  call.send("\r");
  EXPECT_TRUE(call.waitFor("WELCOME TO THE BOARD")) << call.tail();
  EXPECT_EQ(call.exitStatus(), 0);
  EXPECT_TRUE(call.dir.exists("board.sh.started"));
}

TEST_F(FrontDoor, ABadTimeLimitIsAUsageErrorAndRunsNothing) {
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"--time-limit", "ten"},
                                             {"--time-limit=-5"},
                                             {"--time-limit="},
                                             {"--time-limit", "1.5"},
                                             {"--time-limit", "99999999999999999999"}}) {
    SCOPED_TRACE(options.back());
    FrontDoorCall call(Link::Socket, options);
    EXPECT_EQ(call.exitStatus(), 2);
    EXPECT_EQ(call.errors(), "usage: front-door.sh [--time-limit SECONDS] PORT BOARD-COMMAND [ARGUMENTS...]\n");
    EXPECT_FALSE(call.dir.exists("vorantis.log"));
  }
}

// The README's socat recipe as written, started by root: a caller who logs on reaches the board,
// which runs as the recipe's user, never as root.
TEST_F(FrontDoor, TheSocatRecipeRunsEveryCallAsTheBoardsUser) {
  if (::geteuid() != 0 || ::getpwnam("nobody") == nullptr || !installed("socat"))
    GTEST_SKIP() << "needs root, the user nobody and socat";
  FrontDoorCall call(Link::SocatRecipe, {});
  ASSERT_GE(call.caller, 0) << "the README has no socat recipe as this test knows it, or socat did not listen";
  ASSERT_TRUE(call.reachTheChoice());
  call.send("\r");
  EXPECT_TRUE(call.waitFor("WELCOME TO THE BOARD, nobody\r\n")) << call.tail();
  EXPECT_TRUE(call.waitForLineEnd());
  EXPECT_NE(call.errors().find(kStatusPrefix + "100\n"), std::string::npos) << call.errors();
  EXPECT_NE(call.log().find("USER CHOOSES TO LOGON"), std::string::npos) << call.log();
}
