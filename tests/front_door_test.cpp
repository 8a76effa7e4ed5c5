// The front-door script end to end, on the two links it is run on (a pseudo-terminal as sshd
// hands it over, a socket as socat, inetd and systemd do): the time limit drops an idle caller
// and never cuts the board short; no signal costs the status line or a logged-on caller's board;
// the README's socat recipe runs every call as the board's user.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cstring>

#include "support/front_door_call.h"
#include "support/shell.h"

using namespace front_door_call;

namespace {

const std::string kUsage =
    "usage: front-door.sh [--time-limit SECONDS] [--proxy-from LIST] [--log FILE] PORT BOARD-COMMAND [ARGUMENTS...]\n";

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
    EXPECT_EQ(call.errors(), "front-door: caller=unknown outcome=time-limit status=255\n");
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
  EXPECT_EQ(call.errors(), "front-door: caller=unknown outcome=logged-on status=100\n");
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
    EXPECT_NE(call.errors().find("front-door: caller=unknown outcome=stopped status="), std::string::npos)
        << call.errors();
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
    EXPECT_EQ(call.errors(), kUsage);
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
  EXPECT_TRUE(call.waitFor("WELCOME TO THE BOARD, nobody from 127.0.0.1:" + std::to_string(call.callerPort) + "\r\n"))
      << call.tail();
  EXPECT_TRUE(call.waitForLineEnd());
  EXPECT_NE(call.errors().find("front-door: caller=127.0.0.1 outcome=logged-on status=100\n"), std::string::npos)
      << call.errors();
  EXPECT_NE(call.log().find("USER CHOOSES TO LOGON"), std::string::npos) << call.log();
}
