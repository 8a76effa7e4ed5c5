// The shipped fail2ban filter and jail as they run: the filter on the lines the real front door
// writes for each way a call ends (fail2ban-regex), and fail2ban itself with the jail, banning
// with nftables inside a network namespace of the test's own, against an address that calls and
// hangs up through the README's socat recipe: that address is refused, another is still served,
// and the ban lifts after its time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/caller_crowd.h"
#include "support/net_namespaces.h"
#include "support/recipe_host.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

const std::string kFilter = VORANTIS_SOURCE_DIR "/packaging/fail2ban/filter.d/vorantis.conf";
const std::string kJail = VORANTIS_SOURCE_DIR "/packaging/fail2ban/jail.d/vorantis.conf";
const std::string kProbe = "\x1b[6n";
const std::set<std::string> kBanned = {"hung-up", "no-answer", "time-limit"};

// The lines fail2ban-regex lists under `heading` ("Matched line(s):" or "Missed line(s):").
std::multiset<std::string> listed(const std::string& report, const std::string& heading) {
  std::multiset<std::string> lines;
  std::istringstream in(report.substr(std::min(report.size(), report.find(heading))));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && line.rfind("|  ", 0) == 0) lines.insert(line.substr(3));
  return lines;
}

// Polls `done` until it holds or `seconds` pass: fail2ban and nft tell only when asked.
template <typename Done>
bool waitUntil(int seconds, Done done) {
  for (const auto deadline = Clock::now() + std::chrono::seconds(seconds); !done();) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Debian's stock configuration (read, never changed) without its own jails, the shipped filter
// and jail, `local` over them, and the test's paths for everything fail2ban writes.
fs::path fail2banConfig(const TempDir& run, const std::string& local) {
  const fs::path conf = run.path() / "fail2ban";
  for (const char* sub : {"jail.d", "fail2ban.d", "filter.d"}) fs::create_directories(conf / sub);
  for (const char* stock : {"fail2ban.conf", "jail.conf", "paths-common.conf", "paths-debian.conf"})
    fs::copy_file(fs::path("/etc/fail2ban") / stock, conf / stock);
  fs::copy(fs::path("/etc/fail2ban/action.d"), conf / "action.d", fs::copy_options::recursive);
  fs::copy_file("/etc/fail2ban/filter.d/common.conf", conf / "filter.d" / "common.conf");
  fs::copy_file(kFilter, conf / "filter.d" / "vorantis.conf");
  fs::copy_file(kJail, conf / "jail.d" / "vorantis.conf");
  const auto at = [&](const char* name) { return (run.path() / name).string(); };
  run.write("fail2ban/fail2ban.d/test.local", "[Definition]\nlogtarget = " + at("fail2ban.log") + "\nsocket = " +
                                                  at("fail2ban.sock") + "\npidfile = " + at("fail2ban.pid") +
                                                  "\ndbfile = :memory:\n");
  run.write("fail2ban/jail.d/test.local", local);
  return conf;
}

}  // namespace

// Each way a call can end, by a real caller through the socat recipe on loopback; the filter
// must count exactly the calls that ended without a choice, and nothing a board could write.
TEST(E2eBans, TheFilterCountsTheCallsThatEndWithoutAChoice) {
  for (const char* tool : {"socat", "ss", "fail2ban-regex"})
    if (!installed(tool)) GTEST_SKIP() << tool << " is not installed";
  const RecipeHost host(nullptr, "--time-limit 10");
  ASSERT_EQ(host.error(), "");
  const auto connected = [&] {
    std::string why;
    const int fd = connectFrom("127.0.0.1", "127.0.0.1", host.port(), 5000, why);
    EXPECT_GE(fd, 0) << why;
    return fd;
  };
  // Hung up: at once, and after answering the probe.
  const int atOnce = connected();
  ::close(atOnce);
  const int afterProbe = connected();
  ASSERT_NE(readUntil(afterProbe, kProbe, 10000).find(kProbe), std::string::npos);
  ASSERT_EQ(::write(afterProbe, "\x1b[24;80R", 8), 8);
  // No answer to the probe: the door tells the caller and drops the line.
  const int silent = connected();
  // Time limit: answered, then nothing until the front door ends the call.
  const int sitting = connected();
  ASSERT_NE(readUntil(sitting, kProbe, 10000).find(kProbe), std::string::npos);
  ASSERT_EQ(::write(sitting, "\x1b[24;80R", 8), 8);
  // Logged on and logged off, as callers of the load do.
  CallerCrowd crowd(2, {"127.0.0.1"}, "127.0.0.1", host.port());
  ASSERT_TRUE(crowd.runToTheEnd(60));
  EXPECT_EQ(crowd.wrong(), "");
  ::close(afterProbe);
  readUntil(silent, "never comes", 20000);  // until the door hangs up
  readUntil(sitting, "never comes", 20000);
  ::close(silent);
  ::close(sitting);
  ASSERT_TRUE(host.waitForStatusLines(6, 30)) << host.frontDoorLog();

  std::multiset<std::string> outcomes;
  for (const StatusLine& line : host.statusLines()) outcomes.insert(line.outcome);
  EXPECT_EQ(outcomes, (std::multiset<std::string>{"hung-up", "hung-up", "logged-off", "logged-on", "no-answer",
                                                   "time-limit"}))
      << host.frontDoorLog();

  // What a board (whose standard error may go to the same log) could write inside a line must
  // never count, nor an outcome or an address outside the filter's.
  const std::string stamp = "2027-01-03T07:12:45+0000 ";
  const std::vector<std::string> forged = {
      stamp + "board: user typed front-door: caller=203.0.113.9 outcome=hung-up status=99",
      stamp + "front-door: caller=203.0.113.9 outcome=hung-up status=99 and more",
      stamp + "front-door: caller=203.0.113.9 outcome=refused status=-",
      stamp + "front-door: caller=unknown outcome=hung-up status=99",
  };
  std::string log = host.frontDoorLog();
  for (const std::string& line : forged) log += line + "\n";
  TempDir run;
  run.write("front-door.log", log);
  const std::string report = shellOutput("fail2ban-regex --print-all-matched --print-all-missed " +
                                         shellQuoted((run.path() / "front-door.log").string()) + " " +
                                         shellQuoted(kFilter) + " 2>&1");
  std::multiset<std::string> banWorthy, others;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(" outcome=");
    const bool counts = line.find("front-door: caller=") != std::string::npos && at != std::string::npos &&
                        kBanned.count(line.substr(at + 9, line.find(' ', at + 9) - at - 9)) != 0 &&
                        std::find(forged.begin(), forged.end(), line) == forged.end();
    (counts ? banWorthy : others).insert(line);
  }
  ASSERT_EQ(banWorthy.size(), 4u) << log;
  EXPECT_EQ(listed(report, "Matched line(s):"), banWorthy) << report;
  EXPECT_EQ(listed(report, "Missed line(s):"), others) << report;
}

// Both jails as fail2ban reads them (a key it does not know, or a value it cannot take, would be
// left out): the file's and the journal's, each on the front door's port, banning with nftables,
// and never this machine.
TEST(E2eBans, FailToBanReadsBothJailsAsShipped) {
  if (!installed("fail2ban-client")) GTEST_SKIP() << "fail2ban is not installed";
  TempDir run;
  run.write("front-door.log", "");  // a jail whose log is missing is left out
  const fs::path conf = fail2banConfig(run, "[vorantis]\nenabled = true\nlogpath = " +
                                                (run.path() / "front-door.log").string() +
                                                "\n[vorantis-journal]\nenabled = true\n");
  const std::string dump = shellOutput("fail2ban-client -c " + shellQuoted(conf.string()) + " -d 2>&1");
  for (const std::string& jail : {std::string("vorantis"), std::string("vorantis-journal")}) {
    SCOPED_TRACE(jail);
    const std::string backend = jail == "vorantis" ? "auto" : "systemd";
    EXPECT_NE(dump.find("['add', '" + jail + "', '" + backend + "']"), std::string::npos) << dump;
    for (const char* setting : {"'maxretry', 5]", "'findtime', '10m']", "'bantime', '1h']"})
      EXPECT_NE(dump.find("['set', '" + jail + "', " + setting), std::string::npos) << setting;
    EXPECT_NE(dump.find("['set', '" + jail + "', 'addaction', 'nftables']"), std::string::npos) << dump;
    // Web callers all come from this machine's websockify.
    EXPECT_NE(dump.find("['set', '" + jail + "', 'addignoreip', '127.0.0.1/8', '::1']"), std::string::npos);
  }
  EXPECT_NE(dump.find("['set', 'vorantis-journal', 'addjournalmatch', 'SYSLOG_IDENTIFIER=front-door.sh']"),
            std::string::npos);
  EXPECT_NE(dump.find("dport \\\\{ $(echo '2323'"), std::string::npos) << "not the front door's port";
  EXPECT_EQ(dump.find("iptables"), std::string::npos);
  EXPECT_EQ(dump.find("ERROR"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("WARNING Have not"), std::string::npos) << dump;
}

// fail2ban-server in the foreground, with a configuration, socket, pid file and database of the
// test's own and the shipped filter and jail, in the namespace of a host whose callers come over
// a veth pair from two addresses. The jail's own figures (5 calls within 10 minutes) but a ban
// of 5 s.
TEST(E2eBans, TheJailBansAnAbusiveAddressWithNftablesAndLiftsTheBan) {
  for (const char* tool : {"socat", "ss", "fail2ban-server", "fail2ban-client", "nft", "ip"})
    if (!installed(tool)) GTEST_SKIP() << tool << " is not installed";
  if (const std::string why = netNamespacesUnavailable(); !why.empty()) GTEST_SKIP() << why;
  NetNamespace machine, callers;
  ASSERT_EQ(joinByVeth(machine, "10.3.0.1/24", callers, "10.3.0.2/24", {"10.3.0.3/24"}), "");
  const std::string abuser = "10.3.0.2", caller = "10.3.0.3";
  if (std::string said; machine.run("nft list ruleset", &said) != 0) GTEST_SKIP() << "no nftables here: " << said;
  const RecipeHost host(&machine, "");
  ASSERT_EQ(host.error(), "");

  TempDir run;
  const fs::path conf = fail2banConfig(
      run, "[vorantis]\nenabled = true\nlogpath = " + host.path("front-door.log") + "\nbantime = 5\n");
  const std::string socket = (run.path() / "fail2ban.sock").string();
  const StartedGroup server(
      machine.spawn({"fail2ban-server", "-f", "-x", "-c", conf.string(), "-s", socket, "-p",
                     (run.path() / "fail2ban.pid").string()},
                    (run.path() / "server.txt").string()),
      10000);
  const std::string client = "fail2ban-client -c " + shellQuoted(conf.string()) + " -s " + shellQuoted(socket);
  const auto status = [&] { return shellOutput(client + " status vorantis 2>&1"); };
  const auto banned = [&] {
    const std::string s = status();
    const std::size_t at = s.find("Banned IP list:");
    return at == std::string::npos ? std::string("?") : s.substr(at + 15, s.find('\n', at) - at - 15);
  };
  ASSERT_TRUE(waitUntil(30, [&] { return banned() != "?" || !server.running(); }) && server.running())
      << run.read("server.txt") << run.read("fail2ban.log");

  // Calls that hang up at once, each once its line is in, until the address is refused.
  std::string why;
  int calls = 0;
  for (; calls < 20; ++calls) {
    const int fd = [&] {
      const InNamespace in(callers);
      return connectFrom(abuser, "10.3.0.1", 2323, 3000, why);
    }();
    if (fd < 0) break;
    ::close(fd);
    ASSERT_TRUE(host.waitForStatusLines(static_cast<std::size_t>(calls + 1), 20)) << host.frontDoorLog();
  }
  EXPECT_GE(calls, 5) << why;
  ASSERT_LT(calls, 20) << "never refused: " << status() << run.read("fail2ban.log");
  EXPECT_TRUE(why == "Connection refused" || why.find("no connection") == 0) << why;
  std::string set;
  machine.run("nft list set inet f2b-table addr-set-vorantis", &set);
  EXPECT_NE(set.find("elements = { " + abuser + " }"), std::string::npos) << set;

  // Another address is served meanwhile: one caller logs on (the board greets them with their
  // own address), one logs off.
  std::unique_ptr<CallerCrowd> others;
  {
    const InNamespace in(callers);
    others = std::make_unique<CallerCrowd>(2, std::vector<std::string>{caller}, "10.3.0.1", 2323);
  }
  EXPECT_TRUE(others->runToTheEnd(60));
  EXPECT_EQ(others->wrong(), "");

  // The ban lifts after its time: the set empties and the address calls again.
  EXPECT_TRUE(waitUntil(30, [&] { return banned().find(abuser) == std::string::npos; })) << status();
  machine.run("nft list set inet f2b-table addr-set-vorantis", &set);
  EXPECT_EQ(set.find(abuser), std::string::npos) << set;
  const int again = [&] {
    const InNamespace in(callers);
    return connectFrom(abuser, "10.3.0.1", 2323, 3000, why);
  }();
  ASSERT_GE(again, 0) << why;
  EXPECT_NE(readUntil(again, kProbe, 10000).find(kProbe), std::string::npos);
  ::close(again);
}
