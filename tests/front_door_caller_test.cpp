// The front door and its caller: the line it writes for each way a call ends (with the real
// door), the caller's address it hands the door and the board on each front door (a socket
// handed over, socat with and without nofork, systemd's socket activation), PROXY headers from a
// listed balancer on a real TCP connection, and its own log.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>

#include "support/front_door_call.h"
#include "support/shell.h"

using namespace front_door_call;

namespace {

// ---- each way a call ends, with the real door on a loopback TCP connection

struct Ending {
  const char* name;
  std::function<void(FrontDoorCall&)> caller;  // what the caller does
  const char* outcome;
  int status;
  std::string port = "1";
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

void logOff(FrontDoorCall& call) {
  ASSERT_TRUE(call.reachTheChoice());
  call.send(" ");
  ASSERT_TRUE(call.waitFor("LOG OFF")) << call.tail();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // keys before the overlay are dropped
  call.send("\r");
}

const Ending kEndings[] = {
    {"logged_on", [](FrontDoorCall& call) { ASSERT_TRUE(call.reachTheChoice()); call.send("\r"); }, "logged-on", 100},
    {"logged_off", logOff, "logged-off", 99},
    {"hung_up_at_the_choice", [](FrontDoorCall& call) { ASSERT_TRUE(call.reachTheChoice()); ::shutdown(call.caller, SHUT_RDWR); },
     "hung-up", 99},
    {"hung_up_at_once", [](FrontDoorCall& call) { ::shutdown(call.caller, SHUT_RDWR); }, "hung-up", 99},
    {"no_answer_to_the_probe", [](FrontDoorCall& call) { ASSERT_TRUE(call.waitFor("failed.")) << call.tail(); },
     "no-answer", 99},
    {"fault", [](FrontDoorCall&) {}, "fault", 20, "7"},  // no such port
};

class FrontDoorEnding : public testing::TestWithParam<Ending> {};

TEST_P(FrontDoorEnding, HasItsLineWithTheCallersAddress) {
  if (!installed("timeout")) GTEST_SKIP() << "timeout (coreutils) is not installed";
  const Ending& ending = GetParam();
  FrontDoorCall call(Link::Tcp, {}, 1, false, {}, ending.port);
  ASSERT_GE(call.caller, 0);
  ending.caller(call);
  EXPECT_TRUE(call.waitForLineEnd()) << call.tail();
  EXPECT_EQ(call.exitStatus(), 0);
  EXPECT_EQ(call.errors(), "front-door: caller=127.0.0.1 outcome=" + std::string(ending.outcome) +
                               " status=" + std::to_string(ending.status) + "\n");
  if (ending.status == 100) {
    EXPECT_EQ(call.boardVariable("VORANTIS_CALLER_ADDR"), "127.0.0.1");
    EXPECT_EQ(call.boardVariable("VORANTIS_CALLER_PORT"), std::to_string(call.callerPort));
    EXPECT_EQ(call.boardVariable("VORANTIS_OUTCOME_FD"), "<none>");
  } else {
    EXPECT_FALSE(call.dir.exists("board.sh.started"));
  }
}

INSTANTIATE_TEST_SUITE_P(EachWay, FrontDoorEnding, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// ---- the front door with a door of the test's own, which says what it was handed

// A door directory holding the real front-door script and its helper, and a door that reads one
// line of the caller's, says what it got and ends with 99 (or `status`), leaving `word` as its
// outcome when it is told where.
class FakeDoor {
 public:
  explicit FakeDoor(const std::string& word = "logged-off", int status = 99) {
    fs::copy_file(VORANTIS_DOOR_DIR "/front-door.sh", dir.path() / "front-door.sh");
    fs::create_symlink(VORANTIS_DOOR_DIR "/vorantis-caller", dir.path() / "vorantis-caller");
    dir.write("vorantis",
              "#!/bin/sh\nIFS= read -r line\n"
              "printf 'door: addr=%s port=%s read=%s\\n' \"${VORANTIS_CALLER_ADDR-<none>}\" "
              "\"${VORANTIS_CALLER_PORT-<none>}\" \"$line\"\n"
              "[ -z \"$VORANTIS_OUTCOME_FD\" ] || echo " + word + " >&\"$VORANTIS_OUTCOME_FD\"\nexit " +
                  std::to_string(status) + "\n");
    fs::permissions(dir.path() / "vorantis", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);
  }
  // The script's command line, for a shell.
  std::string command(const std::string& options) const {
    return "sh " + shellQuoted(dir.prefix() + "front-door.sh") + " --time-limit 0 " + options + " 1 true";
  }
  // Runs the script on `door` (standard input and output) with standard error to a file; the
  // caller on `caller` sends `bytes`, then closes its sending side when `close` says so, and
  // reads all that reaches it. Returns what reached the caller.
  std::string call(int caller, int door, const std::string& options, const std::string& bytes, bool close = false) {
    const std::string line = command(options);
    const std::string errors = dir.prefix() + "stderr.txt";
    const pid_t script = ::fork();
    if (script == 0) {
      for (const char* name : kAddressVariables) ::unsetenv(name);
      ::dup2(door, 0);
      ::dup2(door, 1);
      ::dup2(::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(door);
    if (!bytes.empty()) {
      EXPECT_EQ(::write(caller, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    if (close) ::shutdown(caller, SHUT_WR);
    const std::string seen = readAll(caller);
    int status = 0;
    ::waitpid(script, &status, 0);
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::close(caller);
    return seen;
  }
  static std::string readAll(int fd) {
    std::string seen;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      seen.append(buffer, static_cast<std::size_t>(n));
    }
    return seen;
  }
  std::string errors() const { return dir.read("stderr.txt"); }

  TempDir dir;
  int exitStatus = -1;
};

const std::string kSignature("\r\n\r\n\0\r\nQUIT\n", 12);

std::string v2(std::uint8_t command, std::uint8_t family, const std::string& block) {
  return kSignature + static_cast<char>(command) + static_cast<char>(family) + static_cast<char>(block.size() >> 8) +
         static_cast<char>(block.size() & 0xff) + block;
}

const std::string kV4Block("\xcb\x00\x71\x07" "\x0a\x00\x00\x01" "\xd4\x31" "\x09\x11", 12);  // 203.0.113.7:54321
const std::string kV6Block = std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') + "\x07" +  // 2001:db8::7
                             std::string(15, '\0') + "\x01" + std::string("\x01\xbb\x09\x11", 4);  // port 443

std::string refused(const std::string& reason) {
  return "front-door: refused: " + reason + "\nfront-door: caller=127.0.0.1 outcome=refused status=-\n";
}

}  // namespace

// Each header on a real TCP connection from 127.0.0.1; the caller's bytes after the header reach
// the door whole.
TEST(FrontDoorProxy, HeadersFromAListedBalancer) {
  struct Case {
    const char* name;
    std::string sent;
    std::string door;    // what the door said, "" when it never ran
    std::string errors;  // the front door's lines
    bool close = false;
    std::string balancers = "10.9.9.9,127.0.0.0/8";
  };
  const std::string bytes = "CALLER BYTES\n";
  const auto ran = [](const std::string& address, const std::string& port) {
    return "door: addr=" + address + " port=" + port + " read=CALLER BYTES\n";
  };
  const auto line = [](const std::string& address) {
    return "front-door: caller=" + address + " outcome=logged-off status=99\n";
  };
  const std::vector<Case> cases = {
      {"v1 TCP4", "PROXY TCP4 203.0.113.7 10.0.0.1 54321 2323\r\n" + bytes, ran("203.0.113.7", "54321"), line("203.0.113.7")},
      {"v1 TCP6", "PROXY TCP6 2001:db8::7 ::1 443 2323\r\n" + bytes, ran("2001:db8::7", "443"), line("2001:db8::7")},
      {"v1 UNKNOWN", "PROXY UNKNOWN\r\n" + bytes, ran("unknown", "<none>"), line("unknown")},
      {"v2 TCP4", v2(0x21, 0x11, kV4Block) + bytes, ran("203.0.113.7", "54321"), line("203.0.113.7")},
      {"v2 TCP6", v2(0x21, 0x21, kV6Block) + bytes, ran("2001:db8::7", "443"), line("2001:db8::7")},
      {"v2 UNKNOWN", v2(0x21, 0x00, "") + bytes, ran("unknown", "<none>"), line("unknown")},
      {"v2 LOCAL", v2(0x20, 0x00, ""), "", "", true},
      {"cut", "PROXY TCP4 203.0.113.7 10.0", "", refused("the connection closed within the PROXY header"), true},
      {"closed at once (a plain TCP check)", "", "", "", true},
      {"oversized", v2(0x21, 0x11, kV4Block + std::string(5000, 'x')) + bytes, "",
       refused("a version 2 header longer than 4096 bytes")},
      {"wrong signature", std::string("\r\n\r\n\0\r\nQUIX\n", 12) + bytes, "", refused("no PROXY header")},
      {"a telnet client", "\xff\xfd\x18" + bytes, "", refused("no PROXY header")},
      {"late", "PROXY TCP4 203.0.113.7", "", refused("no complete PROXY header within 5 s")},
      {"from an unlisted address", "PROXY TCP4 203.0.113.7 10.0.0.1 54321 2323\r\n" + bytes, "",
       refused("a connection from 127.0.0.1, which is not a listed balancer"), false, "10.9.9.9,::1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDoor door;
    int caller = -1, accepted = -1;
    ASSERT_TRUE(tcpLoopbackPair(caller, accepted));
    EXPECT_EQ(door.call(caller, accepted, "--proxy-from " + c.balancers, c.sent, c.close), c.door);
    EXPECT_EQ(door.errors(), c.errors);
    EXPECT_EQ(door.exitStatus, 0);
  }
}

// An empty list too (an unset variable in the recipe): never a header taken as the caller's keys.
TEST(FrontDoorProxy, ABalancerListThatCannotBeReadRefusesEveryCall) {
  for (const auto& [option, entry] : {std::pair{"--proxy-from=127.0.0.1,balancer", "balancer"},
                                      std::pair{"--proxy-from=", ""}, std::pair{"--proxy-from ''", ""}}) {
    SCOPED_TRACE(option);
    FakeDoor door;
    int caller = -1, accepted = -1;
    ASSERT_TRUE(tcpLoopbackPair(caller, accepted));
    EXPECT_EQ(door.call(caller, accepted, option, "PROXY UNKNOWN\r\n"), "");
    EXPECT_NE(door.errors().find("vorantis-caller: --proxy-from: not an address or prefix: \"" + std::string(entry) +
                                 "\"\n"),
              std::string::npos) << door.errors();
    EXPECT_NE(door.errors().find("front-door: caller=unknown outcome=refused status=-\n"), std::string::npos)
        << door.errors();
  }
}

// A balancer can only be checked on a TCP connection: anything else on standard input is refused.
TEST(FrontDoorProxy, ALinkThatIsNoTcpConnectionIsRefused) {
  FakeDoor door;
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  EXPECT_EQ(door.call(pair[0], pair[1], "--proxy-from 127.0.0.1", "PROXY UNKNOWN\r\n"), "");
  EXPECT_EQ(door.errors(),
            "front-door: refused: standard input is not a TCP connection, so no balancer can be checked\n"
            "front-door: caller=unknown outcome=refused status=-\n");
}

// A connection reset before the front door looks (a balancer's check that does not linger) is
// refused as one that is gone, not as one that was never TCP.
TEST(FrontDoorProxy, AConnectionResetBeforeTheCheckIsRefusedAsGone) {
  FakeDoor door;
  int caller = -1, accepted = -1;
  ASSERT_TRUE(tcpLoopbackPair(caller, accepted));
  const linger reset{1, 0};
  ASSERT_EQ(::setsockopt(caller, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
  ::close(caller);
  pollfd gone{accepted, POLLIN, 0};
  ASSERT_EQ(::poll(&gone, 1, 5000), 1);  // the reset has arrived
  EXPECT_EQ(door.call(-1, accepted, "--proxy-from 127.0.0.1", ""), "");
  EXPECT_EQ(door.errors(),
            "front-door: refused: the connection was gone before its balancer could be checked\n"
            "front-door: caller=unknown outcome=refused status=-\n");
}

// --log: the front door's lines, stamped, in the file; a file that cannot be opened costs the
// caller nothing and shows nothing on the caller's line.
TEST(FrontDoorLog, GoesToItsFileOrQuietlyNowhereOnTheCallersLine) {
  FakeDoor door;
  int caller = -1, accepted = -1;
  ASSERT_TRUE(tcpLoopbackPair(caller, accepted));
  const int port = ownPort(caller);
  const std::string log = door.dir.prefix() + "front-door.log";
  EXPECT_EQ(door.call(caller, accepted, "--log " + shellQuoted(log), "hello\n"),
            "door: addr=127.0.0.1 port=" + std::to_string(port) + " read=hello\n");
  EXPECT_EQ(door.errors(), "");
  const std::regex stamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} front-door: caller=127\.0\.0\.1 outcome=logged-off status=99
)");
  EXPECT_TRUE(std::regex_match(door.dir.read("front-door.log"), stamped)) << door.dir.read("front-door.log");

  for (const std::string& unusable : {door.dir.prefix() + "missing/front-door.log", door.dir.prefix(), std::string()}) {
    SCOPED_TRACE(unusable);
    ASSERT_TRUE(tcpLoopbackPair(caller, accepted));
    EXPECT_EQ(door.call(caller, accepted, "--log=" + shellQuoted(unusable) + " --time-limit x", "hello\n"), "");
    EXPECT_EQ(door.exitStatus, 2);  // the usage error, said where the log would be
    ASSERT_TRUE(tcpLoopbackPair(caller, accepted));
    EXPECT_EQ(door.call(caller, accepted, "--log=" + shellQuoted(unusable), "hello\n"),
              "door: addr=127.0.0.1 port=" + std::to_string(ownPort(caller)) + " read=hello\n");
    EXPECT_EQ(door.errors(), "");
  }
}

// A log that cannot be opened sends the status line to the system log, where the shipped filter
// must still find it: the line as the real logger formats it for syslog, through fail2ban-regex.
TEST(FrontDoorLog, ALineSentToTheSystemLogIsStillReadByTheFilter) {
  for (const char* tool : {"logger", "fail2ban-regex"})
    if (!installed(tool)) GTEST_SKIP() << tool << " is not installed";
  FakeDoor door("hung-up");  // a call that ended without a choice: one the filter counts
  // logger on the script's PATH prints the message it would send instead of sending it
  const std::string sent = door.dir.prefix() + "syslog.txt";
  door.dir.write("bin/logger", "#!/bin/sh\nexec " + shellOutput("command -v logger | tr -d '\\n'") +
                                   " --no-act --stderr --socket-errors=off --rfc3164 \"$@\" 2>>" + shellQuoted(sent) + "\n");
  fs::permissions(door.dir.path() / "bin" / "logger", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (door.dir.prefix() + "bin:" + path).c_str(), 1);
  int caller = -1, accepted = -1;
  ASSERT_TRUE(tcpLoopbackPair(caller, accepted));
  door.call(caller, accepted, "--log " + shellQuoted(door.dir.prefix() + "missing/front-door.log"), "hello\n");
  ::setenv("PATH", path.c_str(), 1);
  const std::string line = door.dir.read("syslog.txt");
  ASSERT_NE(line.find("front-door: caller=127.0.0.1 outcome=hung-up status=99\n"), std::string::npos) << line;
  door.dir.write("syslog.log", line.substr(line.find('>') + 1));  // without the priority
  const std::string report = shellOutput("fail2ban-regex " + shellQuoted(door.dir.prefix() + "syslog.log") + " " +
                                         shellQuoted(VORANTIS_SOURCE_DIR "/packaging/fail2ban/filter.d/vorantis.conf") +
                                         " 2>&1");
  EXPECT_NE(report.find("Failregex: 1 total"), std::string::npos) << line << report;
}

// The address on each front door the recipes use, as the board would see it: socat with nofork
// (the socket itself) and without (its variables), over IPv4 and IPv6, systemd's socket
// activation handing the socket over as inetd does, and socat behind balancers as the README
// writes it.
TEST(FrontDoorAddress, EachFrontDoorHandsOverTheCallersAddress) {
  struct Front {
    const char* name;
    std::vector<const char*> tools;
    std::string listener;  // with PORT and COMMAND for the port and the script's command line
    std::string connectTo;
    std::string options = "";  // the script's
    std::string header = "";   // what the caller's balancer sends first
    std::string seen = "";     // the address the door is handed, when it is not the caller's own
  };
  const std::vector<Front> fronts = {
      {"socat nofork", {"socat"}, "socat TCP-LISTEN:PORT,bind=127.0.0.1,reuseaddr,fork EXEC:'COMMAND',nofork", "127.0.0.1"},
      {"socat", {"socat"}, "socat TCP-LISTEN:PORT,bind=127.0.0.1,reuseaddr,fork EXEC:'COMMAND'", "127.0.0.1"},
      {"socat nofork IPv6", {"socat"}, "socat TCP6-LISTEN:PORT,bind=[::1],reuseaddr,fork EXEC:'COMMAND',nofork", "::1"},
      {"socat IPv6", {"socat"}, "socat TCP6-LISTEN:PORT,bind=[::1],reuseaddr,fork EXEC:'COMMAND'", "::1"},
      {"systemd-socket-activate", {"systemd-socket-activate"},
       "systemd-socket-activate -l 127.0.0.1:PORT -a --inetd COMMAND", "127.0.0.1"},
      // two balancers, the list's comma escaped for socat as the README writes it
      {"socat nofork behind balancers", {"socat"},
       "socat TCP-LISTEN:PORT,bind=127.0.0.1,reuseaddr,fork EXEC:\"COMMAND\",nofork", "127.0.0.1",
       "--proxy-from 10.9.9.9\\,127.0.0.1", "PROXY TCP4 203.0.113.7 10.0.0.1 54321 2323\r\n", "203.0.113.7 port=54321"},
  };
  for (const Front& front : fronts) {
    SCOPED_TRACE(front.name);
    bool present = true;
    for (const char* tool : front.tools) present = present && installed(tool);
    if (!present) continue;
    FakeDoor door;
    const int port = freeLoopbackPort();
    std::string listener = front.listener;
    listener.replace(listener.find("PORT"), 4, std::to_string(port));
    listener.replace(listener.find("COMMAND"), 7, door.command(front.options));
    const pid_t server = ::fork();
    if (server == 0) {
      ::setsid();
      for (const char* name : kAddressVariables) ::unsetenv(name);
      ::execl("/bin/sh", "sh", "-c", ("exec " + listener).c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const bool six = front.connectTo == "::1";
    int caller = -1;
    bool noSix = false;
    for (int tries = 0; tries < 200 && caller < 0; ++tries) {
      caller = ::socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_storage to{};
      socklen_t size;
      if (six) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(to);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(static_cast<std::uint16_t>(port));
        in6.sin6_addr = in6addr_loopback;
        size = sizeof in6;
      } else {
        auto& in = reinterpret_cast<sockaddr_in&>(to);
        in.sin_family = AF_INET;
        in.sin_port = htons(static_cast<std::uint16_t>(port));
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        size = sizeof in;
      }
      if (::connect(caller, reinterpret_cast<sockaddr*>(&to), size) != 0) {
        ::close(caller);
        caller = -1;
        noSix = six && (errno == EADDRNOTAVAIL || errno == EAFNOSUPPORT || errno == ENETUNREACH);
        if (noSix) break;  // no IPv6 loopback here
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    }
    if (caller >= 0) {
      sockaddr_storage own{};
      socklen_t size = sizeof own;
      ::getsockname(caller, reinterpret_cast<sockaddr*>(&own), &size);
      const int callerPort = ntohs(reinterpret_cast<sockaddr_in&>(own).sin_port);  // same place in both
      const std::string sent = front.header + "hello\n";
      ASSERT_EQ(::write(caller, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
      const std::string seen = front.seen.empty() ? front.connectTo + " port=" + std::to_string(callerPort) : front.seen;
      EXPECT_EQ(FakeDoor::readAll(caller), "door: addr=" + seen + " read=hello\n");
      ::close(caller);
    } else if (!noSix) {
      ADD_FAILURE() << "nothing listened: " << listener;
    }
    ::kill(-server, SIGTERM);
    ::waitpid(server, nullptr, 0);
  }
}
