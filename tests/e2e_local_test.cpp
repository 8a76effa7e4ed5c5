// The built door in local mode under tmux, as an operator runs it: a copy of the door directory,
// keys sent with send-keys, the screen read with capture-pane, then the exit status, the log and
// the terminal's settings after the door has gone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

// One tmux server of our own on a private socket, with the door in an 80x25 pane; the server,
// and everything in it, is killed when the test ends. The pane's shell outlives a Ctrl-C (its
// trap is reset for the door) so that it can record the status and the terminal's settings.
class DoorInTmux {
 public:
  explicit DoorInTmux(const std::string& arguments) {
    // The binary and the sample files only: a log or a fossil.cfg left in build/door by an
    // earlier run must not leak into the test.
    const std::filesystem::path built = VORANTIS_DOOR_DIR;
    std::filesystem::copy_file(built / "vorantis", door_.path() / "vorantis");
    std::filesystem::copy_file(built / "vorantis.cfg", door_.path() / "vorantis.cfg");
    std::filesystem::copy(built / "ansi", door_.path() / "ansi", std::filesystem::copy_options::recursive);
    socket_ = "vorantis-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++serial_);
    const std::string script = "trap : INT; cd " + shellQuoted(door_.prefix()) +
                               " && stty -g > stty.before && ./vorantis " + arguments +
                               "; s=$?; stty -g > stty.after; echo $s > status.part && mv status.part status; sleep 60";
    tmux("new-session -d -s door -x 80 -y 25 " + shellQuoted("sh -c " + shellQuoted(script)));
  }
  ~DoorInTmux() { tmux("kill-server"); }

  std::string screen() { return shellOutput("tmux -L " + socket_ + " capture-pane -p -t door 2>/dev/null"); }
  void keys(const std::string& keys) { tmux("send-keys -t door " + keys); }

  // Waits (real time, up to 10 s) until the screen shows `text`.
  bool waitFor(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The door's exit status, once it has ended (up to 10 s), or -1.
  int status() {
    for (int i = 0; i < 200; ++i) {
      const std::string text = door_.read("status");
      if (text != "<missing>" && !text.empty()) return std::atoi(text.c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  std::string file(const std::string& name) const { return door_.read(name); }

 private:
  void tmux(const std::string& command) {
    [[maybe_unused]] const int ignored =
        std::system(("tmux -L " + socket_ + " " + command + " >/dev/null 2>&1").c_str());
  }

  static inline int serial_ = 0;
  TempDir door_;
  std::string socket_;
};

class E2eLocalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!installed("tmux")) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(E2eLocalTest, LogOffShowsEverySceneAndEndsWith99) {
  DoorInTmux door("");
  ASSERT_TRUE(door.waitFor("key")) << door.screen();  // the prompt line on row 23
  door.keys("Space");
  ASSERT_TRUE(door.waitFor("Make your choice")) << door.screen();
  EXPECT_TRUE(door.waitFor("\u00bb LOG ON")) << door.screen();
  door.keys("Space");
  ASSERT_TRUE(door.waitFor("\u00bb LOG OFF")) << door.screen();
  door.keys("Enter");
  EXPECT_EQ(door.status(), 99);
  EXPECT_TRUE(door.waitFor("thank you for calling")) << door.screen();
  const std::string log = door.file("vorantis.log");
  // The sample configuration logs at level 3: separator, banner, local mode, outcome.
  EXPECT_EQ(log.substr(0, 2), "\r\n");
  EXPECT_NE(log.find("\xFE [VORANTIS 1.20] \r\n"), std::string::npos);
  EXPECT_NE(log.find("\xFE LOCAL MODE ENGAGED\r\n"), std::string::npos);
  EXPECT_NE(log.find("\xFE USER CHOOSES TO LOGOFF\r\n"), std::string::npos);
  EXPECT_EQ(door.file("stty.after"), door.file("stty.before"));  // the terminal is as before
}

TEST_F(E2eLocalTest, EnterAtTheChoiceLogsOnWith100) {
  DoorInTmux door("0");
  ASSERT_TRUE(door.waitFor("key")) << door.screen();
  door.keys("Enter");  // ends the rotation only
  ASSERT_TRUE(door.waitFor("\u00bb LOG ON")) << door.screen();
  door.keys("Up");  // an extended key toggles too
  ASSERT_TRUE(door.waitFor("\u00bb LOG OFF")) << door.screen();
  door.keys("x");
  ASSERT_TRUE(door.waitFor("\u00bb LOG ON")) << door.screen();
  door.keys("Enter");
  EXPECT_EQ(door.status(), 100);
  EXPECT_NE(door.file("vorantis.log").find("\xFE USER CHOOSES TO LOGON\r\n"), std::string::npos);
  EXPECT_EQ(door.file("stty.after"), door.file("stty.before"));
}

TEST_F(E2eLocalTest, CtrlCEndsWith255AndRestoresTheTerminal) {
  DoorInTmux door("0");
  ASSERT_TRUE(door.waitFor("key")) << door.screen();
  door.keys("C-c");
  EXPECT_EQ(door.status(), 255);
  EXPECT_TRUE(door.waitFor("^C")) << door.screen();
  EXPECT_EQ(door.file("stty.after"), door.file("stty.before"));
}

TEST_F(E2eLocalTest, BadArgumentEndsWith20) {
  DoorInTmux door("COM1");
  EXPECT_EQ(door.status(), 20);
  EXPECT_NE(door.file("vorantis.log").find("\xFE PARAMTER (COM1) IS NOT A VALID PORT\r\n"), std::string::npos);
  EXPECT_EQ(door.file("stty.after"), door.file("stty.before"));
}

}  // namespace
