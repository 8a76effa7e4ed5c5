// The Debian package, built from this build's install rules by the ctest entry before these: its
// file list and dependencies, lintian, and the package unpacked into a temporary
// root (never this machine's system) where vorantis-newdoor makes a door directory that runs a
// local call and a remote call on a socket pair with the files of that directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "support/shell.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPatience = std::chrono::seconds(20);

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The package that the ctest entry install_package_build made for this build.
class InstallPackage : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"dpkg", "dpkg-deb", "dpkg-shlibdeps", "file"})
      if (!installed(tool)) GTEST_SKIP() << tool << " is not installed: the package is neither built nor tested";
    std::string arch = shellOutput("dpkg --print-architecture");
    while (!arch.empty() && arch.back() == '\n') arch.pop_back();
    deb = VORANTIS_PACKAGE_DIR "/vorantis_" VORANTIS_VERSION "_" + arch + ".deb";
    ASSERT_TRUE(fs::exists(deb)) << deb << " was not made: see the test install_package_build";
  }
  std::string deb;
};

// The exit status of `pid`, within the patience; killed (it is ours) when it does not end.
std::optional<int> exitStatus(pid_t pid) {
  const auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return std::nullopt;
}

// The door of `door` started with `argument`, without a terminal: standard input and output on
// /dev/null, its errors in door/stderr.txt, and `link` (when given) as descriptor 3.
pid_t startDoor(const fs::path& door, const char* argument, int link = -1) {
  const std::string program = (door / "vorantis").string(), errors = (door / "stderr.txt").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    if (link >= 0) ::dup2(link, 3);
    ::execl(program.c_str(), program.c_str(), argument, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// The caller's end of a socket pair: what arrived, searched in order.
class Caller {
 public:
  explicit Caller(int fd) : fd_(fd) {}
  bool waitFor(const std::string& text, std::chrono::milliseconds patience = kPatience) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
      const auto at = seen.find(text, from_);
      if (at != std::string::npos) {
        from_ = at + text.size();
        return true;
      }
      if (ended || Clock::now() >= deadline) return false;
      readOnce();
    }
  }
  bool waitForEnd() {
    const auto deadline = Clock::now() + kPatience;
    while (!ended && Clock::now() < deadline) readOnce();
    return ended;
  }
  void send(const std::string& bytes) { ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  std::string seen;
  bool ended = false;

 private:
  void readOnce() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 100) != 1) return;
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
    if (n == 0) ended = true;
  }
  int fd_;
  std::size_t from_ = 0;
};

}  // namespace

TEST_F(InstallPackage, HoldsTheDoorTheCommandsTheSamplesAndTheManPages) {
  const std::string files = shellOutput("dpkg-deb -c " + shellQuoted(deb));
  for (const char* path : {"./usr/lib/vorantis/vorantis\n",
                           "./usr/lib/vorantis/vorantis-caller\n",
                           "./usr/lib/vorantis/vorantis-newdoor\n",
                           "./usr/bin/vorantis-newdoor -> ../lib/vorantis/vorantis-newdoor\n",
                           "./usr/lib/vorantis/vorantis-check\n",
                           "./usr/bin/vorantis-check -> ../lib/vorantis/vorantis-check\n",
                           "./usr/lib/vorantis/vorantis-preview\n",
                           "./usr/bin/vorantis-preview -> ../lib/vorantis/vorantis-preview\n",
                           "./usr/share/vorantis/door/vorantis.cfg\n",
                           "./usr/share/vorantis/door/fossil.cfg.example\n",
                           "./usr/share/vorantis/door/front-door.sh\n",
                           "./usr/share/vorantis/door/ansi/logo.a1\n",
                           "./usr/share/man/man1/vorantis.1.gz\n",
                           "./usr/share/man/man1/vorantis-newdoor.1.gz\n",
                           "./usr/share/man/man1/vorantis-front-door.1.gz\n",
                           "./usr/share/man/man1/vorantis-check.1.gz\n",
                           "./usr/share/man/man1/vorantis-preview.1.gz\n",
                           "./usr/share/doc/vorantis/copyright\n",
                           "./usr/share/doc/vorantis/changelog.gz\n",
                           "./usr/share/doc/vorantis/examples/systemd/vorantis.socket\n",
                           "./usr/share/doc/vorantis/examples/systemd/vorantis@.service\n",
                           "./usr/share/doc/vorantis/examples/sshd/vorantis.conf\n",
                           "./usr/share/doc/vorantis/examples/logrotate/vorantis\n",
                           "./usr/share/doc/vorantis/examples/fail2ban/filter.d/vorantis.conf\n",
                           "./usr/share/doc/vorantis/examples/fail2ban/jail.d/vorantis.conf\n",
                           "./usr/share/doc/vorantis/examples/haproxy/vorantis.cfg\n"})
    EXPECT_TRUE(contains(files, path)) << path << " is not in the package:\n" << files;
  // The door's own libraries, as the binary links them.
  const std::string depends = shellOutput("dpkg-deb -f " + shellQuoted(deb) + " Depends");
  for (const char* library : {"libc6", "libncursesw6", "libtelnet2", "libstdc++6"})
    EXPECT_TRUE(contains(depends, library)) << depends;
}

TEST_F(InstallPackage, LintianFindsNoError) {
  if (!installed("lintian")) GTEST_SKIP() << "lintian is not installed";
  // lintian ends with 0 unless it reports an error (1) or cannot check the package (2).
  const std::string report =
      shellOutput("lintian --tag-display-limit 0 " + shellQuoted(deb) + " 2>/dev/null; echo \"lintian ended with $?\"");
  EXPECT_TRUE(contains(report, "lintian ended with 0\n")) << report;
  EXPECT_FALSE(report.rfind("E: ", 0) == 0 || contains(report, "\nE: ")) << report;
  std::cout << report;
}

TEST_F(InstallPackage, ADoorMadeFromTheInstalledPackageRunsLocalAndRemoteCalls) {
  TempDir root;
  ASSERT_EQ(std::system(("dpkg -x " + shellQuoted(deb) + " " + shellQuoted(root.prefix())).c_str()), 0);
  const fs::path door = root.path() / "srv" / "bbs" / "door1";
  const std::string made = shellOutput(shellQuoted((root.path() / "usr/bin/vorantis-newdoor").string()) + " " +
                                       shellQuoted(door.string()) + " 2>&1");
  const fs::path program = root.path() / "usr" / "lib" / "vorantis" / "vorantis";
  ASSERT_EQ(fs::read_symlink(door / "vorantis"), program) << made;

  // Local: no argument, no terminal; the run shows its screens to nobody until it is told to stop.
  const pid_t local = startDoor(door, nullptr);
  const auto logged = [&](const std::string& line) {
    for (const auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
      if (contains(root.read("srv/bbs/door1/vorantis.log"), line)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  EXPECT_TRUE(logged("LOCAL MODE ENGAGED\r\n")) << root.read("srv/bbs/door1/vorantis.log");
  ::kill(local, SIGTERM);
  EXPECT_EQ(exitStatus(local), 255);

  // Remote: a caller on a socket pair logs off.
  root.write("srv/bbs/door1/fossil.cfg", "COM1 = socket 3\n");
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const pid_t remote = startDoor(door, "1", pair[1]);
  ::close(pair[1]);
  Caller caller(pair[0]);
  ASSERT_TRUE(caller.waitFor("\x1b[6n")) << caller.seen;
  caller.send("\x1b[24;80R");
  ASSERT_TRUE(caller.waitFor("found.")) << caller.seen;
  ASSERT_TRUE(caller.waitFor("\x1b[23;1H")) << caller.seen;  // the first prompt line, of either theme
  // A key that comes while a prompt line is being sent is taken by that send: press until the
  // rotation ends and both cursors go to the top left.
  bool rotationEnded = false;
  for (int tries = 0; tries < 30 && !rotationEnded; ++tries) {
    caller.send(" ");
    rotationEnded = caller.waitFor("\x1b[1;1H", std::chrono::milliseconds(700));
  }
  ASSERT_TRUE(rotationEnded) << caller.seen;
  ASSERT_TRUE(caller.waitFor("LOG ON   \xAE") && caller.waitFor("hang up the line            \x1b[0m"))
      << caller.seen;                                           // the first overlay, whole
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // keys before the first overlay are dropped
  caller.send(" ");
  ASSERT_TRUE(caller.waitFor("LOG OFF  \xAE")) << caller.seen;
  caller.send("\r");
  EXPECT_TRUE(caller.waitForEnd()) << "the door did not hang up";
  EXPECT_EQ(exitStatus(remote), 99);
  ::close(pair[0]);
  const std::string log = root.read("srv/bbs/door1/vorantis.log");
  EXPECT_TRUE(contains(log, "ANSI DETECTED\r\n")) << log;
  EXPECT_TRUE(contains(log, "USER CHOOSES TO LOGOFF\r\n")) << log;
  EXPECT_EQ(root.read("srv/bbs/door1/stderr.txt"), "");
  EXPECT_FALSE(fs::exists(root.path() / "usr" / "lib" / "vorantis" / "vorantis.log"));

  // The door directory's front door finds its helper beside the installed door, through the link:
  // sshd's address reaches the line (the port is none of the door's, so the door ends at once).
  const std::string line = shellOutput("SSH_CONNECTION='192.0.2.9 50022 10.0.0.1 22' sh " +
                                       shellQuoted((door / "front-door.sh").string()) + " 7 true </dev/null 2>&1");
  EXPECT_EQ(line, "front-door: caller=192.0.2.9 outcome=fault status=20\n");
}

TEST_F(InstallPackage, ShipsTheWebPageWithLinksToDebiansXtermJsAndFont) {
  const std::string files = shellOutput("dpkg-deb -c " + shellQuoted(deb));
  for (const char* path : {"./usr/share/vorantis/web/index.html\n", "./usr/share/vorantis/web/vorantis-web.js\n",
                           "./usr/share/vorantis/web/cp437-telnet.js\n", "./usr/share/vorantis/web/vorantis-web.css\n",
                           "./usr/share/doc/vorantis/examples/systemd/vorantis-web.service\n"})
    EXPECT_TRUE(contains(files, path)) << path << " is not in the package:\n" << files;
  // The links stay inside /usr and, once installed, reach what the packages it depends on hold.
  TempDir root;
  ASSERT_EQ(std::system(("dpkg -x " + shellQuoted(deb) + " " + shellQuoted(root.prefix())).c_str()), 0);
  const fs::path web = "/usr/share/vorantis/web";
  for (const auto& [link, inside] : {std::pair{"xterm", "public/Terminal.js"}, std::pair{"DejaVuSansMono.ttf", ""}}) {
    const fs::path target = fs::read_symlink(root.path() / web.relative_path() / link);
    EXPECT_TRUE(target.is_relative()) << target;
    const fs::path reached = (web / target).lexically_normal();
    if (fs::exists("/usr/share/nodejs/xterm") && fs::exists("/usr/share/fonts/truetype/dejavu")) {
      EXPECT_TRUE(fs::exists(*inside ? reached / inside : reached)) << reached;
    }
  }
  const std::string depends = shellOutput("dpkg-deb -f " + shellQuoted(deb) + " Depends");
  for (const char* package : {"node-xterm", "fonts-dejavu-core"}) EXPECT_TRUE(contains(depends, package)) << depends;
}
