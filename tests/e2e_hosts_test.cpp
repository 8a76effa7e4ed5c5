// One board on several hosts, as the README sets it up: Debian's haproxy with the shipped
// configuration in front of two hosts, each running the README's socat recipe with its own door
// directory and log and `--proxy-from` the balancer's address. The machines are network
// namespaces of the test's own joined by veth pairs (callers, balancer, two hosts), and a few
// thousand callers from many addresses call at once. Every caller must be served and right, each
// host's log whole, and each board must see its own caller's address and port, which the hosts
// learn only from the balancer's PROXY headers. Root only.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/caller_crowd.h"
#include "support/net_namespaces.h"
#include "support/recipe_host.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// A few thousand; a sanitized door holds about 12 MiB of its own (0.6 MiB unsanitized), so the
// sanitized build sends fewer, as many as its doors fit in a test machine's memory beside others.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kCallers = 300;
#else
constexpr int kCallers = 2000;
#endif
// 10.1.0.10 and up, on the callers' side of their link; an odd number, so that callers who log
// on and callers who log off share each address.
constexpr int kCallerAddresses = 31;

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The shipped configuration, its hosts' example addresses replaced by the test's.
std::string balancerConfig(const std::vector<std::string>& hosts) {
  std::string config = fileText(VORANTIS_SOURCE_DIR "/packaging/haproxy/vorantis.cfg");
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const std::string example = "192.0.2.1" + std::to_string(i + 1) + ":2323";
    const std::size_t at = config.find(example);
    if (at == std::string::npos) return {};
    config.replace(at, example.size(), hosts[i] + ":2323");
  }
  return config;
}

// Whether haproxy's own health checks have found every host up (its stats, over its socket).
bool everyHostUp(const std::string& socket, std::size_t hosts, std::string& stats) {
  stats = shellOutput("echo 'show stat' | socat -t 2 stdio unix-connect:" + shellQuoted(socket) + " 2>&1");
  static const std::regex kUp(R"(^vorantis,host\d+,(?:[^,]*,){15}UP,(?:[^,]*,){18}L4OK,)");
  std::size_t up = 0;
  std::istringstream lines(stats);
  for (std::string line; std::getline(lines, line);) up += std::regex_search(line, kUp) ? 1 : 0;
  return up == hosts;
}

}  // namespace

TEST(E2eHosts, ThousandsOfCallersThroughTheBalancerReachTheirBoardsWithTheirOwnAddresses) {
  for (const char* tool : {"socat", "haproxy", "ip", "ss", "sysctl"})
    if (!installed(tool)) GTEST_SKIP() << tool << " is not installed";
  if (const std::string why = netNamespacesUnavailable(); !why.empty()) GTEST_SKIP() << why;

  NetNamespace callers, balancer, host1, host2;
  std::vector<std::string> sources;
  std::vector<std::string> more;
  for (int i = 0; i < kCallerAddresses; ++i) {
    sources.push_back("10.1.0." + std::to_string(10 + i));
    if (i > 0) more.push_back(sources.back() + "/24");
  }
  ASSERT_EQ(joinByVeth(balancer, "10.1.0.1/24", callers, sources[0] + "/24", more), "");
  ASSERT_EQ(joinByVeth(balancer, "10.2.1.1/24", host1, "10.2.1.2/24"), "");
  ASSERT_EQ(joinByVeth(balancer, "10.2.2.1/24", host2, "10.2.2.2/24"), "");
  std::string said;
  ASSERT_EQ(balancer.run("sysctl -q -w net.core.somaxconn=16384 net.ipv4.tcp_max_syn_backlog=16384", &said), 0)
      << said;

  // Each host trusts the balancer's address on its own link, and nothing else.
  const RecipeHost first(&host1, "--proxy-from 10.2.1.1");
  ASSERT_EQ(first.error(), "");
  const RecipeHost second(&host2, "--proxy-from 10.2.2.1");
  ASSERT_EQ(second.error(), "");
  const std::vector<const RecipeHost*> hosts = {&first, &second};

  TempDir run;
  std::string config = balancerConfig({"10.2.1.2", "10.2.2.2"});
  ASSERT_NE(config, "") << "the shipped configuration no longer names its example hosts";
  const std::string socket = (run.path() / "haproxy.sock").string();
  run.write("global.cfg", "global\n\tstats socket " + socket + " mode 600 level admin\n");
  // haproxy wants two descriptors a call for the configuration's calls at once; where it may not
  // raise its limit that far (systemd gives the packaged service room), as many as it may.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  const std::string global = "\tmaxconn 20000\n";  // the first is the global section's
  if (files.rlim_max < 2 * 20000 + 100 && config.find(global) != std::string::npos) {
    const long most = (static_cast<long>(files.rlim_max) - 100) / 2;
    ASSERT_GT(most, kCallers) << "the open-files limit is too low for the callers";
    config.replace(config.find(global), global.size(), "\tmaxconn " + std::to_string(most) + "\n");
  }
  run.write("vorantis.cfg", config);
  const std::vector<std::string> argv = {"haproxy", "-db", "-f", (run.path() / "global.cfg").string(), "-f",
                                         (run.path() / "vorantis.cfg").string()};
  const StartedGroup haproxy(balancer.spawn(argv, (run.path() / "haproxy.txt").string()));
  // Until the first health checks, a PROXY v2 LOCAL header each, have passed on both hosts.
  std::string stats;
  for (const auto deadline = Clock::now() + std::chrono::seconds(30); !everyHostUp(socket, hosts.size(), stats);) {
    ASSERT_TRUE(haproxy.running()) << run.read("haproxy.txt");
    ASSERT_TRUE(Clock::now() < deadline) << stats << run.read("haproxy.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  std::unique_ptr<CallerCrowd> crowd;
  {
    const InNamespace in(callers);
    ASSERT_TRUE(in.entered());
    crowd = std::make_unique<CallerCrowd>(kCallers, sources, "10.1.0.1", 2323);
  }
  const bool ended = crowd->runToTheEnd(240);
  EXPECT_EQ(crowd->wrong(), "");
  ASSERT_TRUE(ended);

  // Every call has one line on one host, and its door's lines in that host's log. A health
  // check has neither.
  const auto linesIn = [&] {
    std::size_t lines = 0;
    for (const RecipeHost* h : hosts) lines += h->statusLines().size();
    return lines;
  };
  for (const auto deadline = Clock::now() + std::chrono::seconds(30); linesIn() < kCallers;) {
    ASSERT_TRUE(Clock::now() < deadline) << linesIn() << " status lines";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::map<std::pair<std::string, std::string>, int> expected, found;
  for (const CrowdCaller& c : crowd->callers) ++expected[{c.address, c.caller->logsOn() ? "logged-on" : "logged-off"}];
  for (const RecipeHost* h : hosts) {
    int calls = 0, logOns = 0;
    for (const StatusLine& line : h->statusLines()) {
      ++found[{line.caller, line.outcome}];
      EXPECT_TRUE(line.outcome == "logged-on" || line.outcome == "logged-off")
          << line.caller << " " << line.outcome << ", in:\n" << h->frontDoorLog().substr(0, 2000);
      ++calls;
      logOns += line.outcome == "logged-on" ? 1 : 0;
    }
    EXPECT_GT(calls, 0) << "a host had no calls: " << stats;
    EXPECT_EQ(wrongInLog(h->doorLog(), calls, logOns), "");
  }
  EXPECT_EQ(linesIn(), static_cast<std::size_t>(kCallers));
  EXPECT_EQ(found, expected) << "the hosts named other addresses, or other outcomes, than the callers had";
}
