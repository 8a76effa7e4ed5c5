// Many telnet callers on one host, through the front door as the README sets it up: socat
// listening on loopback with fork, a listen backlog and `nofork` (so that the script and the door
// sit on the caller's socket itself), front-door.sh and the door (`COM1 = stdio telnet`) for each
// call, and the board (a script that greets the caller) after a log-on.
// One thread drives every caller (epoll). Each caller answers the probe, ends the rotation with a
// key at a random moment of a turn, waits at the choice, toggles and chooses: even callers log
// on (the board greets them), odd ones log off (goodbye screen, then the line drops).
//
// Reported for N = 1,000, 5,000 and 10,000, all connecting at once: every caller's outcome and
// the time until all were at the choice; the log (exactly the expected lines, none torn) and the
// front door's status lines; over a window with every caller at the choice, the doors' CPU and
// wake-ups against processes blocked in poll() without a timeout; memory, processes and open
// files per node; key to redrawn overlay, p50 and p99. As baselines for the listen queue: 200
// callers against socat's default backlog of 5, and a burst of 5,000 against a queue of 1,024.
//
// The host side runs in a network namespace of the benchmark's own (as root), whose listen-queue
// limits are set as the README asks of a host (net.core.somaxconn, net.ipv4.tcp_max_syn_backlog)
// without touching the machine's. A size the host's process or descriptor limits cannot hold is
// cut down, and the limit that stopped it is named.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/caller_loop.h"
#include "support/door_run.h"
#include "support/figures.h"
#include "support/load_callers.h"
#include "support/log_tally.h"
#include "support/net_namespace.h"
#include "support/proc_stats.h"
#include "support/reference.h"

namespace {

using bench::Clock;
using bench::EchoCaller;
using bench::kBoardGreeting;
using bench::LoadCaller;
using bench::msBetween;

constexpr int kWindowSeconds = 5;

// socat's standard error: its notices and the front door's status lines.
class Diagnostics : public bench::Session {
 public:
  bool listening() const { return seen.find("listening on") != std::string::npos; }
};

int freeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("no free port");
  ::close(s);
  return ntohs(address.sin_port);
}

// The listen backlog of the README's recipe, and the queue limits it asks of a host.
constexpr int kRecipeBacklog = 16384;
constexpr long kHostSomaxconn = 16384;
constexpr long kHostSynBacklog = 16384;

// The front door: socat in its own process group, so that everything it starts can be ended.
// `nofork` as in the recipe: socat's child becomes the script, on the caller's socket.
class FrontDoor {
 public:
  FrontDoor(const bench::DoorCopy& door, int port, int backlog, bool nofork, Diagnostics& diagnostics)
      : program_(door.program().string()) {
    std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork";
    if (backlog > 0) listen += ",backlog=" + std::to_string(backlog);
    std::string exec = "EXEC:" + (door.path / "front-door.sh").string() + " 1 " + (door.path / "board.sh").string();
    if (nofork) exec += ",nofork";
    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a benchmark killed midway leaves no listener behind
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(errors[1], 2);
      ::execlp("socat", "socat", "-d", "-d", listen.c_str(), exec.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
    ::close(errors[1]);
    diagnostics.fd = errors[0];
  }
  ~FrontDoor() {
    // socat, and whatever of its calls is still running (every door by its pid too, should one
    // have left the group); the bench is their subreaper.
    ::kill(-pid_, SIGKILL);
    for (const pid_t door : bench::processesRunning(program_)) ::kill(door, SIGKILL);
    while (::waitpid(-1, nullptr, 0) > 0) {
    }
  }
  pid_t group() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string program_;
};

struct LoadResult {
  int served = 0, allRight = 0;
};

std::string describeLog(const std::string& log, int n, bool& right) {
  const bench::LogTally tally = bench::tallyLog(log);
  const std::map<std::string, int> expected = {{"(empty)", n},
                                               {"[VORANTIS 1.20] 1 ", n},
                                               {"ANSI DETECTED", n},
                                               {"USER CHOOSES TO LOGON", (n + 1) / 2},
                                               {"USER CHOOSES TO LOGOFF", n / 2}};
  right = tally.torn == 0 && tally.messages == expected;
  return tally.text();
}

struct Recipe {
  int backlog = kRecipeBacklog;  // 0: socat's default
  bool nofork = true;
};

LoadResult runLoad(int n, Recipe recipe, bool measure) {
  const int backlog = recipe.backlog;
  const bench::DoorCopy door("COM1 = stdio telnet\n");
  door.writeFile("ansi/logo.a1", "\x1b[0m\x1b[2J\x1b[1;1H  VORANTIS under load\r\n");
  door.writeFile("board.sh", "#!/bin/sh\nprintf '" + kBoardGreeting + "\\r\\n'\n");
  std::filesystem::permissions(door.path / "board.sh", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add);
  const std::string label = std::to_string(n) + " callers, backlog " +
                            (backlog > 0 ? std::to_string(backlog) : "5 (socat's default)") +
                            (recipe.nofork ? ", nofork" : ", socat child");

  // Declared before the loop that points at them, so that they outlive it.
  Diagnostics diagnostics;
  std::vector<double> latencies, echoLatencies;
  std::vector<std::unique_ptr<LoadCaller>> callers;
  std::vector<std::unique_ptr<EchoCaller>> echoes;
  std::vector<std::unique_ptr<bench::Reflector>> reflectors;
  bench::CallerLoop loop;
  const int port = freeLoopbackPort();
  FrontDoor front(door, port, backlog, recipe.nofork, diagnostics);
  loop.add(diagnostics);
  if (!loop.run([&] { return diagnostics.listening() || diagnostics.ended; },
                Clock::now() + std::chrono::seconds(10)) ||
      !diagnostics.listening())
    throw std::runtime_error("socat did not listen: " + diagnostics.seen);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const auto connected = Clock::now();
  for (int i = 0; i < n; ++i) {
    callers.push_back(std::make_unique<LoadCaller>(i, latencies));
    LoadCaller& c = *callers.back();
    c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) throw std::runtime_error("socket: out of descriptors?");
    if (::connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS)
      c.fail("could not connect");
    loop.add(c);
  }
  auto all = [&](auto test) {
    return std::all_of(callers.begin(), callers.end(), [&](const auto& c) { return test(*c); });
  };
  // Everyone at the choice (or out of the race), within a minute or two.
  loop.run([&] { return all([](const LoadCaller& c) { return c.atChoice() || c.finished(); }); },
           connected + std::chrono::seconds(!measure   ? 15
                                            : n > 2000 ? 120
                                                       : 60));
  const double reachMs = msBetween(connected, Clock::now());

  if (measure) {
    const std::vector<pid_t> doors = bench::processesRunning(door.program().string());
    const std::vector<bench::GroupMember> group = bench::processGroup(front.group());
    struct Usage {
      int processes = 0, openFiles = 0;
      long pssKib = 0;
    };
    std::map<std::string, Usage> perProgram;
    for (const auto& m : group) {
      Usage& u = perProgram[m.program];
      u.processes += 1;
      u.openFiles += m.openFiles;
      u.pssKib += std::max(0L, bench::pssKib(m.pid));
    }
    long rss = 0, pss = 0;
    double startCpu = 0;  // what each door cost from its start to the choice
    for (const pid_t pid : doors) {
      rss += bench::rssKib(pid);
      pss += bench::pssKib(pid);
      startCpu += bench::sample(pid).cpuSeconds;
    }
    // At most 1,000 processes for the baseline (pids are scarce at 10,000 callers), its cost
    // scaled to as many as there are doors.
    // They end before the echo children are forked, which would hold their pipe open.
    const int waiters = std::min(n, 1000);
    bench::WindowCost idle, floor;
    {
      const bench::ReferenceWaiters blocked(waiters);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // until they are all in poll()
      const bench::Window doorWindow(doors);
      const bench::Window blockedWindow(blocked.pids());
      std::this_thread::sleep_for(std::chrono::seconds(kWindowSeconds));
      idle = doorWindow.end();
      floor = blockedWindow.end();
    }
    const std::string of = " (" + std::to_string(doors.size()) + " doors)";
    const double scale = static_cast<double>(doors.size()) / waiters;
    bench::printFigure("CPU of the doors waiting at the choice" + of, idle.corePercent(), "%core",
                       std::to_string(doors.size()) + " blocked poll()" + (scale != 1 ? " (scaled)" : ""),
                       floor.corePercent() * scale, "0% of a core");
    bench::printFigure("  wake-ups/s per waiting door", idle.wakeupsPerSecondEach(), "/s", "blocked poll()",
                       floor.wakeupsPerSecondEach(), "<= 1/s");
    if (!doors.empty()) {
      // The same at every size when nothing a door does at its start grows with the doors.
      bench::printFact("  CPU per door from its start to the choice",
                       std::to_string(startCpu * 1000 / static_cast<double>(doors.size())) + " ms");
      bench::printFact("  memory per door", std::to_string(rss / static_cast<long>(doors.size())) + " KiB RSS, " +
                                                std::to_string(pss / static_cast<long>(doors.size())) + " KiB PSS");
    }
    std::string nodes;
    for (const auto& [program, u] : perProgram)
      nodes += program + " " + std::to_string(u.processes) + " (" + std::to_string(u.openFiles) + " fds, " +
               std::to_string(u.pssKib / 1024) + " MiB PSS); ";
    bench::printFact("  the front door's processes", nodes);
    // The first keys at one caller's a millisecond, whatever the number of callers (a thousand
    // within the first second, as at 1,000 callers): what the doors waiting meanwhile cost a key,
    // not how many keys a second the host's cores can redraw overlays for.
    const double spreadMs = static_cast<double>(std::max(n, 1000));
    for (int i = 0; i < 200; ++i) {
      bench::LinkEnds ends = bench::openLink(bench::Link::TcpSocket);
      reflectors.push_back(std::make_unique<bench::Reflector>(ends));
      echoes.push_back(std::make_unique<EchoCaller>(i, echoLatencies));
      echoes.back()->fd = ends.caller;  // the loop's from now on
      ends.caller = -1;
      loop.add(*echoes.back());
      echoes.back()->start(spreadMs);
    }
    for (auto& c : callers)
      if (c->atChoice()) c->startToggling(spreadMs);
  }
  loop.run(
      [&] {
        return all([](const LoadCaller& c) { return c.finished(); }) &&
               std::all_of(echoes.begin(), echoes.end(), [](const auto& e) { return e->finished(); });
      },
      Clock::now() + std::chrono::seconds(measure ? 90 : 5));
  reflectors.clear();

  LoadResult result;
  std::map<std::string, int> failures;
  int lost = 0;
  for (auto& c : callers) {
    if (!c->finished()) c->fail("no answer in time");
    result.served += c->served() ? 1 : 0;
    result.allRight += c->phase == LoadCaller::Phase::Done ? 1 : 0;
    if (c->phase == LoadCaller::Phase::Failed) ++failures[c->failure];
    lost += c->lostKeys;
  }
  if (!measure) {
    bench::printFact(label, std::to_string(result.served) + " served (had the door's first byte within " +
                                std::to_string(static_cast<int>(reachMs / 1000)) + " s)");
    return result;
  }
  bench::printFact(label, std::to_string(result.allRight) + " all right, " + std::to_string(result.served) +
                              " served at all; " + std::to_string(static_cast<int>(reachMs)) +
                              " ms until all were at the choice");
  for (const auto& [why, count] : failures) bench::printFact("  callers who failed: " + why, std::to_string(count));

  bench::printFact("  keys lost in the rotation", std::to_string(lost));
  const std::string keys =
      " (" + std::to_string(latencies.size()) + " keys; echo " + std::to_string(echoLatencies.size()) + ")";
  bench::printFigure("  key to redrawn overlay, p50" + keys, bench::percentile(latencies, 0.5), "ms", "echo child",
                     bench::percentile(echoLatencies, 0.5));
  bench::printFigure("  key to redrawn overlay, p99", bench::percentile(latencies, 0.99), "ms", "echo child",
                     bench::percentile(echoLatencies, 0.99), "< 5 ms");
  // Once every call has ended, the log and the front door's lines are complete.
  for (auto& c : callers) {
    ::close(c->fd);
    c->fd = -1;
  }
  loop.run([&] { return bench::processesRunning(door.program().string()).empty(); },
           Clock::now() + std::chrono::seconds(30));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  loop.run([] { return false; }, Clock::now() + std::chrono::milliseconds(200));  // the last of socat's lines
  bool logRight = false;
  bench::printFact("  the log", describeLog(door.readFile("vorantis.log"), n, logRight));
  bench::printFact("  the log as expected", logRight ? "yes" : "NO");
  std::map<std::string, int> statusLines;
  std::istringstream lines(diagnostics.seen);
  int doorDiagnostics = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("front-door: ", 0) == 0) ++statusLines[line];
    if (line.rfind("vorantis: ", 0) == 0) ++doorDiagnostics;
  }
  std::string statuses;
  for (const auto& [line, count] : statusLines) statuses += std::to_string(count) + " x \"" + line + "\"; ";
  bench::printFact("  front door's status lines", statuses + std::to_string(doorDiagnostics) + " door diagnostics");
  if (!logRight) result.allRight = -1;
  return result;
}

// How many callers this host lets the benchmark hold now, and the limit that says so: one
// descriptor each here (and a few spare); kTasksPerCall processes each, the baseline's 1,000,
// and room for what else runs on the machine, under kernel.pid_max and kernel.threads-max, which
// count every task of the host; about 1 MiB each.
struct Capacity {
  long most = 0;
  std::string limit;
};

long firstNumber(const std::string& path, const std::string& after = "") {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::size_t at = after.empty() ? 0 : text.find(after);
  if (at == std::string::npos) return -1;
  return std::strtol(text.c_str() + at + after.size(), nullptr, 10);
}

// The script, coreutils' timeout that holds the door to the time limit, and the door (the board
// replaces the script after a log-on).
constexpr long kTasksPerCall = 3;

Capacity hostCapacity() {
  constexpr long kSpareTasks = 4000;  // other programs of the machine may start meanwhile
  constexpr long kBaseline = 1000;
  Capacity c{1'000'000, "none"};
  const auto cap = [&](long most, const std::string& limit) {
    if (most < c.most) c = {std::max(0L, most), limit};
  };
  rlimit files{}, processes{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  cap(static_cast<long>(files.rlim_cur) - 64, "open files (ulimit -n " + std::to_string(files.rlim_cur) + ")");
  ::getrlimit(RLIMIT_NPROC, &processes);
  if (::geteuid() != 0 && processes.rlim_cur != RLIM_INFINITY)
    cap((static_cast<long>(processes.rlim_cur) - kBaseline) / kTasksPerCall,
        "processes (ulimit -u " + std::to_string(processes.rlim_cur) + ")");
  // The fourth field of loadavg: running/total tasks (threads included), host-wide.
  const long tasks = firstNumber("/proc/loadavg", "/");
  for (const char* name : {"pid_max", "threads-max"}) {
    const long most = firstNumber(std::string("/proc/sys/kernel/") + name);
    if (most > 0 && tasks >= 0)
      cap((most - tasks - kSpareTasks - kBaseline) / kTasksPerCall, std::string("kernel.") + name + " " +
                                                                        std::to_string(most) + " with " +
                                                                        std::to_string(tasks) + " tasks running");
  }
  const long availableKib = firstNumber("/proc/meminfo", "MemAvailable:");
  if (availableKib > 0) cap(availableKib / 1024 - 1024, "memory (" + std::to_string(availableKib / 1024) + " MiB)");
  return c;
}

std::string noNamespace;  // why the host's own listen-queue limits apply; empty when they do not

void BM_BacklogBaseline(benchmark::State& state) {
  for (auto _ : state) runLoad(200, Recipe{0, true}, false);
}

// A burst that overflows a listen queue of 1,024: the callers left without a door.
void BM_BurstBaseline(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Capacity host = hostCapacity();
  if (n > host.most) {
    bench::printFact("burst baseline of " + std::to_string(n) + " callers", "skipped: " + host.limit);
    state.SkipWithError("host limits");
    return;
  }
  for (auto _ : state) runLoad(n, Recipe{1024, true}, false);
}

void BM_ManyCallers(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  const Capacity host = hostCapacity();
  if (n > host.most) {
    bench::printFact("this host cannot hold " + std::to_string(n) + " callers now",
                     "it holds " + std::to_string(host.most) + ", limited by " + host.limit);
    n = static_cast<int>(host.most);
  }
  if (n <= 0) {
    state.SkipWithError("no room for callers");
    return;
  }
  for (auto _ : state) {
    const LoadResult r = runLoad(n, Recipe{}, true);
    if (r.allRight != n) state.SkipWithError("not every caller was served right");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before any child: the listener, the callers and their connections live in the namespace.
  noNamespace = bench::enterOwnNetworkNamespace();
  if (noNamespace.empty() && (!bench::setNetSetting("net.core.somaxconn", kHostSomaxconn) ||
                              !bench::setNetSetting("net.ipv4.tcp_max_syn_backlog", kHostSynBacklog)))
    noNamespace = "cannot set the namespace's listen-queue limits";
  if (noNamespace.empty()) {
    bench::printFact("listen queues (a network namespace of its own)",
                     "net.core.somaxconn " + std::to_string(bench::netSetting("net.core.somaxconn")) +
                         ", net.ipv4.tcp_max_syn_backlog " +
                         std::to_string(bench::netSetting("net.ipv4.tcp_max_syn_backlog")));
  } else {
    bench::printFact("listen queues: the host's own",
                     noNamespace + "; somaxconn " + std::to_string(bench::netSetting("net.core.somaxconn")));
  }
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  // Orphaned front-door processes come back to the benchmark, which reaps them.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  benchmark::RegisterBenchmark("BM_BacklogBaseline", BM_BacklogBaseline)->Iterations(1)->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark("BM_BurstBaseline", BM_BurstBaseline)
      ->Arg(5000)
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark("BM_ManyCallers", BM_ManyCallers)
      ->Arg(1000)
      ->Arg(5000)
      ->Arg(10000)
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
