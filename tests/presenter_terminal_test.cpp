// The operator's terminal end to end: presenter-demo in a tmux pane of its own tmux server,
// driven with send-keys and read with capture-pane. Checks the glyphs and colours in place, the
// DOS key codes, the ways out (Q, Ctrl-C, SIGTERM, a crash) and the terminal afterwards: modes
// as before, the last screen still there (no alternate screen), the cursor below it. And on a
// bare pseudo-terminal: a terminal that goes away ends a local run instead of leaving it spinning.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "display/terminal_presenter.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

// presenter-demo in a pane of exactly `width` x `height`; the pane's script records the
// terminal modes before and after, the demo's pid and its exit status.
class DemoPane {
 public:
  // The server's socket lives in the test's own directory: never the default server, and
  // nothing left behind.
  DemoPane(const std::string& term, int width, int height) : socket_((dir_.path() / "tmux.sock").string()) {
    dir_.write("tmux.conf", "set -g status off\nset -g remain-on-exit on\n");
    dir_.write("run.sh", "cd " + shellQuoted(dir_.path().string()) +
                             "\ntrap : INT\nstty -g > before\n"
                             "TERM=" +
                             term +
                             " sh -c 'echo $$ > pid; exec " VORANTIS_TOOLS_DIR
                             "/presenter-demo'\n"
                             "echo $? > status.tmp && mv status.tmp status\n"
                             "stty -g > after.tmp && mv after.tmp after\n"
                             "exec sleep 600\n");
    tmux("-f " + shellQuoted((dir_.path() / "tmux.conf").string()) + " new-session -d -x " + std::to_string(width) +
         " -y " + std::to_string(height) + " " + shellQuoted("sh " + shellQuoted((dir_.path() / "run.sh").string())));
  }
  ~DemoPane() { tmux("kill-server"); }
  DemoPane(const DemoPane&) = delete;
  DemoPane& operator=(const DemoPane&) = delete;

  std::string tmux(const std::string& arguments) const {
    return shellOutput("tmux -S " + shellQuoted(socket_) + " " + arguments + " 2>/dev/null");
  }
  void send(const std::string& keys) const { tmux("send-keys -t 0 " + keys); }
  std::string format(const std::string& what) const {
    std::string out = tmux("display-message -t 0 -p " + shellQuoted(what));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // One row of the pane, 1-based; with colours as escape sequences when `escapes`.
  std::string row(int number, bool escapes = false) const {
    const std::string n = std::to_string(number - 1);
    std::string out = tmux("capture-pane -t 0 -p " + std::string(escapes ? "-e " : "") + "-S " + n + " -E " + n);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  bool rowHas(int number, const std::string& text) const { return row(number).find(text) != std::string::npos; }
  bool waitFor(const std::function<bool()>& done) const {
    for (int tries = 0; tries < 300; ++tries) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }
  bool waitForRow(int number, const std::string& text) const {
    return waitFor([&] { return rowHas(number, text); });
  }
  // The demo's exit status once it has ended and the modes were read again, or -1.
  int status() const {
    if (!waitFor([&] { return dir_.exists("after"); })) return -1;
    return std::stoi(dir_.read("status"));
  }
  bool modesRestored() const { return dir_.read("before") == dir_.read("after"); }
  pid_t demoPid() const {
    waitFor([&] { return dir_.exists("pid") && !dir_.read("pid").empty(); });
    return static_cast<pid_t>(std::stol(dir_.read("pid")));
  }

 private:
  TempDir dir_;
  std::string socket_;
};

// The demo's screen: box on rows 2-6, the 16 colours on row 8, glyphs on row 9, blink on row 10.
void expectDemoScreen(const DemoPane& pane) {
  std::string top = "  \u2554";
  for (int i = 0; i < 30; ++i) top += "\u2550";
  EXPECT_EQ(pane.row(2), top + "\u2557");
  EXPECT_TRUE(pane.rowHas(4, "\u2551    \u25BA presenter demo \u25C4")) << pane.row(4);
  EXPECT_EQ(pane.row(9),
            "  \u2591\u2592\u2593\u2588 \u2584\u2580\u258C\u2590 \u00DF\u03C0\u00A2 \u263A\u263B\u2665\u2302");
}

// Positions of the given substrings in `text`, each searched after the previous one.
bool inOrder(const std::string& text, const std::vector<std::string>& parts) {
  std::size_t from = 0;
  for (const std::string& part : parts) {
    const std::size_t at = text.find(part, from);
    if (at == std::string::npos) return false;
    from = at + part.size();
  }
  return true;
}

}  // namespace

TEST(PresenterTmux, PaintsDecodesKeysAndRestoresAfterCtrlC) {
  if (!installed("tmux")) GTEST_SKIP() << "tmux is not installed";
  DemoPane pane("xterm-256color", 80, 30);
  ASSERT_TRUE(pane.waitForRow(4, "presenter demo")) << pane.tmux("capture-pane -p");
  EXPECT_EQ(pane.format("#{alternate_on}"), "0");
  expectDemoScreen(pane);
  EXPECT_TRUE(pane.rowHas(25, "bottom row"));

  // DOS colour order on row 8: blue(1) before red(4), then bright blue(9) before bright red(12).
  const std::string colours = pane.row(8, true);
  EXPECT_TRUE(inOrder(colours, {"\x1b[34m", "\x1b[32m", "\x1b[36m", "\x1b[31m", "\x1b[35m", "\x1b[33m", "\x1b[90m",
                                "\x1b[94m", "\x1b[92m", "\x1b[96m", "\x1b[91m", "\x1b[95m", "\x1b[93m", "\x1b[97m"}))
      << colours;
  EXPECT_TRUE(inOrder(pane.row(10, true), {"\x1b[5m", "blinking"})) << pane.row(10, true);

  struct Key {
    const char* send;
    const char* shows;
  };
  const std::vector<Key> keys = {
      {"Up", "key: 0 72"},     {"a", "key: 97"},     {"F1", "key: 0 59"},  {"PageDown", "key: 0 81"},
      {"Escape", "key: 27"},   {"Enter", "key: 13"}, {"BSpace", "key: 8"}, {"-l \u00E9", "key: 130"},
      {"Delete", "key: 0 83"}, {"Tab", "key: 9"},
  };
  for (const Key& key : keys) {
    pane.send(key.send);
    EXPECT_TRUE(pane.waitFor([&] { return pane.row(14) == std::string("  ") + key.shows; }))
        << key.send << ": " << pane.row(14);
  }

  pane.send("C-c");
  EXPECT_EQ(pane.status(), 255);
  EXPECT_TRUE(pane.modesRestored());
  EXPECT_TRUE(pane.rowHas(14, "key: 9^C")) << pane.row(14);
  expectDemoScreen(pane);                                                       // the last screen stays on the terminal
  EXPECT_EQ(pane.format("#{alternate_on} #{cursor_x},#{cursor_y}"), "0 0,25");  // just below it
}

TEST(PresenterTmux, LastRowSurvivesOnATerminalOfTheScreensSize) {
  if (!installed("tmux")) GTEST_SKIP() << "tmux is not installed";
  DemoPane pane("xterm-256color", 80, 25);
  ASSERT_TRUE(pane.waitForRow(25, "bottom row"));
  pane.send("q");
  EXPECT_EQ(pane.status(), 0);
  // The cursor went to a fresh line below, scrolling the screen up by one; nothing was wiped.
  EXPECT_TRUE(pane.rowHas(24, "bottom row")) << pane.tmux("capture-pane -p");
  EXPECT_TRUE(pane.rowHas(3, "presenter demo"));
  EXPECT_EQ(pane.format("#{cursor_x},#{cursor_y}"), "0,24");
}

TEST(PresenterTmux, EightColoursSmallTerminalAndResize) {
  if (!installed("tmux")) GTEST_SKIP() << "tmux is not installed";
  DemoPane pane("screen", 70, 20);
  ASSERT_TRUE(pane.waitForRow(4, "presenter demo")) << pane.tmux("capture-pane -p");
  expectDemoScreen(pane);
  // Bright colours as bold on the dark ones; no bright colour numbers.
  const std::string colours = pane.row(8, true);
  EXPECT_TRUE(inOrder(colours, {"\x1b[34m", "\x1b[31m", "\x1b[1m", "\x1b[34m", "\x1b[1m", "\x1b[31m"})) << colours;
  EXPECT_EQ(colours.find("\x1b[9"), std::string::npos) << colours;

  pane.tmux("resize-window -t 0 -x 90 -y 30");
  EXPECT_TRUE(pane.waitForRow(25, "bottom row")) << pane.tmux("capture-pane -p");
  pane.send("q");
  EXPECT_EQ(pane.status(), 0);
  EXPECT_TRUE(pane.modesRestored());
}

TEST(PresenterTmux, TerminalRestoredAfterSigtermACrashAndExit) {
  if (!installed("tmux")) GTEST_SKIP() << "tmux is not installed";
  {
    DemoPane pane("xterm-256color", 80, 30);
    ASSERT_TRUE(pane.waitForRow(4, "presenter demo"));
    ASSERT_EQ(::kill(pane.demoPid(), SIGTERM), 0);
    EXPECT_EQ(pane.status(), 255);
    EXPECT_TRUE(pane.modesRestored());
  }
  {
    DemoPane pane("xterm-256color", 80, 30);
    ASSERT_TRUE(pane.waitForRow(4, "presenter demo"));
    pane.send("x");
    EXPECT_EQ(pane.status(), 128 + SIGABRT);
    EXPECT_TRUE(pane.modesRestored());
    // The screen stays, and what the shell says about the crash goes below it.
    EXPECT_TRUE(pane.rowHas(4, "presenter demo"));
    EXPECT_TRUE(pane.rowHas(25, "bottom row"));
    EXPECT_EQ(pane.format("#{alternate_on}"), "0");
    EXPECT_GE(std::stoi(pane.format("#{cursor_y}")), 25);
  }
  {
    DemoPane pane("xterm-256color", 80, 30);
    ASSERT_TRUE(pane.waitForRow(4, "presenter demo"));
    pane.send("e");  // exit() past main's restore
    EXPECT_EQ(pane.status(), 7);
    EXPECT_TRUE(pane.modesRestored());
    EXPECT_EQ(pane.format("#{alternate_on} #{cursor_x},#{cursor_y}"), "0 0,25");
  }
}

// A child in a session of its own with a fresh pseudo-terminal on its fds 0 and 1, which is not
// its controlling terminal (so no SIGHUP comes: only what the descriptor shows). `child` runs
// in the child and never returns; `master` is the other end, or -1 when there is no pty.
struct PtyChild {
  int master = -1;
  pid_t pid = -1;
};

template <typename Child>
PtyChild startOnPty(Child child) {
  PtyChild started;
  started.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (started.master < 0 || ::grantpt(started.master) != 0 || ::unlockpt(started.master) != 0) return started;
  const std::string slaveName = ::ptsname(started.master);
  started.pid = ::fork();
  if (started.pid == 0) {
    ::setsid();
    const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0 || ::dup2(slave, 0) < 0 || ::dup2(slave, 1) < 0) ::_exit(2);
    ::setenv("TERM", "xterm-256color", 1);
    child();
    ::_exit(3);
  }
  return started;
}

TEST(PresenterPty, TerminalThatHangsUpEndsALocalRun) {
  const PtyChild started =
      startOnPty([] { ::execl(VORANTIS_TOOLS_DIR "/presenter-demo", "presenter-demo", static_cast<char*>(nullptr)); });
  ASSERT_GE(started.master, 0);
  ASSERT_GT(started.pid, 0);
  const int master = started.master;
  const pid_t child = started.pid;
  // Read the screen until the demo is up, then hang up.
  std::string shown;
  for (int tries = 0; tries < 200 && shown.find("presenter demo") == std::string::npos; ++tries) {
    pollfd readable{master, POLLIN, 0};
    if (::poll(&readable, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got > 0) shown.append(buffer, static_cast<std::size_t>(got));
    }
  }
  EXPECT_NE(shown.find("presenter demo"), std::string::npos);
  ::close(master);

  int status = 0;
  pid_t ended = 0;
  for (int tries = 0; tries < 200 && ended == 0; ++tries) {
    ended = ::waitpid(child, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the demo kept running after its terminal hung up";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
}

TEST(PresenterPty, CallerOnStandardStreamsLeavesTheTerminalAlone) {
  const PtyChild started = startOnPty([] {
    termios before{}, after{};
    ::tcgetattr(0, &before);
    int result = 0;
    {
      const auto host = openConsoleHost(true);  // the caller's stream: headless
      ::tcgetattr(0, &after);
      if (host == nullptr || after.c_lflag != before.c_lflag) result |= 4;
    }
    {
      const auto host = openConsoleHost(false);  // the operator's terminal: painted
      ::tcgetattr(0, &after);
      if (host == nullptr || (after.c_lflag & (ICANON | ECHO)) != 0) result |= 8;
    }
    ::tcgetattr(0, &after);
    if (after.c_lflag != before.c_lflag) result |= 16;  // and put back
    ::_exit(result);
  });
  ASSERT_GE(started.master, 0);
  ASSERT_GT(started.pid, 0);
  const int master = started.master;
  const pid_t child = started.pid;
  int status = 0;
  bool reaped = false;
  for (int tries = 0; tries < 200 && !reaped; ++tries) {  // keep the pty drained meanwhile
    pollfd readable{master, POLLIN, 0};
    if (::poll(&readable, 1, 50) > 0) {
      char buffer[4096];
      if (::read(master, buffer, sizeof buffer) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reaped = ::waitpid(child, &status, WNOHANG) == child;
  }
  ::close(master);
  if (!reaped) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the child did not finish";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
