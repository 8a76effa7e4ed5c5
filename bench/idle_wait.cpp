// What a caller waiting at the choice costs the host, and how fast a key answers: the built door
// (build-bench/door/vorantis, found beside this program's directory) run in a temporary door
// directory, once on a pseudo-terminal (`COM1 = stdio`, the board's usual hand-over) and once on
// an inherited socket (`COM1 = socket 3`). The caller answers the probe, ends the prompt rotation
// and then waits at the choice:
//   cpu_percent   the door's CPU time over kIdleSeconds of waiting, in % of one core (goal < 1)
//   key_median_ms from writing a key to the first byte of the redrawn overlay, median of
//                 kKeys keys (goal < 5); key_p90_ms and key_max_ms beside it
// Then Enter logs the caller on (exit status 100, checked).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kIdleSeconds = 4;
constexpr int kKeys = 50;
const std::string kOverlayEnd = "hang up the line            \x1b[0m";  // both overlays end so

fs::path doorDirectory() { return fs::canonical("/proc/self/exe").parent_path().parent_path() / "door"; }

// A throw-away copy of the built door with one theme and the given fossil.cfg.
struct DoorCopy {
  explicit DoorCopy(const std::string& fossilCfg) {
    std::string pattern = (fs::temp_directory_path() / "vorantis-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path = pattern;
    fs::copy(doorDirectory(), path, fs::copy_options::recursive);
    fs::remove(path / "vorantis.log");  // left by an earlier `make run`
    fs::remove(path / "ansi" / "logo.a2");
    fs::remove(path / "ansi" / "prompt.a2");
    std::ofstream(path / "fossil.cfg") << fossilCfg;
  }
  ~DoorCopy() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// The caller's end: reads what the door sends, searching forward.
class Caller {
 public:
  explicit Caller(int fd) : fd_(fd) {}
  // Waits for `text`; false after `ms` without it.
  bool waitFor(const std::string& text, int ms = 20000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const std::size_t at = seen_.find(text, from_);
      if (at != std::string::npos) {
        from_ = at + text.size();
        return true;
      }
      if (Clock::now() >= deadline || !readSome(50)) return false;
    }
  }
  // Writes `key` and returns the time until the first byte comes back, in milliseconds.
  double keyToFirstByte(char key) {
    const std::size_t before = seen_.size();
    const auto start = Clock::now();
    if (::write(fd_, &key, 1) != 1) throw std::runtime_error("key");
    while (seen_.size() == before)
      if (!readSome(2000)) throw std::runtime_error("no answer to a key");
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  void send(const std::string& bytes) {
    if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("send");
  }

 private:
  bool readSome(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return true;  // nothing yet: the caller waits on
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  int fd_;
  std::string seen_;
  std::size_t from_ = 0;
};

// CPU time the process has used so far, in seconds (scheduler's nanoseconds when available).
double cpuSeconds(pid_t pid) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  if (sched >> ns) return ns / 1e9;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  std::vector<std::string> all;
  while (fields >> field) all.push_back(field);
  return (std::stod(all.at(11)) + std::stod(all.at(12))) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

enum class Link { Pty, Socket };

struct Running {
  pid_t pid = -1;
  int caller = -1;  // the caller's end
  int keep = -1;    // the board's own hold on the line
};

Running start(const DoorCopy& door, Link link) {
  Running run;
  const std::string program = (door.path / "vorantis").string();
  const std::string errorsPath = (door.path / "stderr.txt").string();
  std::string device;
  int doorSide = -1;
  if (link == Link::Pty) {
    run.caller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (run.caller < 0 || ::grantpt(run.caller) != 0 || ::unlockpt(run.caller) != 0) throw std::runtime_error("pty");
    device = ::ptsname(run.caller);
    run.keep = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  } else {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair");
    run.caller = pair[0];
    doorSide = pair[1];
  }
  run.pid = ::fork();
  if (run.pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (link == Link::Pty) {
      ::setsid();
      const int line = ::open(device.c_str(), O_RDWR);
      ::dup2(line, 0);
      ::dup2(line, 1);
    } else {
      ::dup2(null, 0);
      ::dup2(null, 1);
      // The inherited connection, as a socket unit hands it over (dup2 onto itself would keep
      // close-on-exec).
      if (doorSide == 3)
        ::fcntl(3, F_SETFD, 0);
      else
        ::dup2(doorSide, 3);
    }
    const int errors = ::open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(errors, 2);
    ::execl(program.c_str(), program.c_str(), "1", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (doorSide >= 0) ::close(doorSide);
  return run;
}

void waitAtTheChoice(benchmark::State& state, Link link) {
  const DoorCopy door(link == Link::Pty ? "COM1 = stdio\n" : "COM1 = socket 3\n");
  for (auto _ : state) {
    Running run = start(door, link);
    Caller caller(run.caller);
    const char* failed = nullptr;
    if (!caller.waitFor("\x1b[6n")) failed = "no probe";
    caller.send("\x1b[24;80R");
    if (!failed && !caller.waitFor("press any key")) failed = "no prompt";
    // A key that comes while a prompt line is being sent is taken by that send: press until the
    // rotation ends (both cursors to the top left). A caller that reads in step with the door
    // would always press in that window, so each press follows a pause.
    for (int tries = 0; !failed && tries < 20; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      caller.send(" ");
      if (caller.waitFor("\x1b[1;1H", 700)) break;
    }
    if (!failed && !caller.waitFor(kOverlayEnd)) failed = "no overlay";
    const bool ok = failed == nullptr;
    if (!ok) {
      ::kill(run.pid, SIGKILL);
      ::waitpid(run.pid, nullptr, 0);
      std::ifstream errors(door.path / "stderr.txt");
      std::ifstream log(door.path / "vorantis.log");
      std::printf("%s\n%s%s\n", failed, std::string(std::istreambuf_iterator<char>(errors), {}).c_str(),
                  std::string(std::istreambuf_iterator<char>(log), {}).c_str());
      state.SkipWithError("the door did not reach the choice");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the first overlay's purge

    const double cpuBefore = cpuSeconds(run.pid);
    const auto idleStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const double cpu =
        (cpuSeconds(run.pid) - cpuBefore) / std::chrono::duration<double>(Clock::now() - idleStart).count();

    std::vector<double> latencies;
    for (int i = 0; i < kKeys; ++i) {
      latencies.push_back(caller.keyToFirstByte(' '));
      caller.waitFor(kOverlayEnd);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    caller.send("\r");  // an even number of toggles: log on
    int status = 0;
    ::waitpid(run.pid, &status, 0);
    for (const int fd : {run.caller, run.keep})
      if (fd >= 0) ::close(fd);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 100) state.SkipWithError("the door did not log the caller on");

    std::sort(latencies.begin(), latencies.end());
    state.counters["cpu_percent"] = cpu * 100;
    state.counters["key_median_ms"] = latencies[latencies.size() / 2];
    state.counters["key_p90_ms"] = latencies[latencies.size() * 9 / 10];
    state.counters["key_max_ms"] = latencies.back();
    std::printf(
        "%s link: waiting at the choice %.3f%% of a core; key to overlay median %.3f ms, p90 %.3f ms, max %.3f ms\n",
        link == Link::Pty ? "pty (stdio)" : "socket", cpu * 100, latencies[latencies.size() / 2],
        latencies[latencies.size() * 9 / 10], latencies.back());
  }
}

void BM_WaitAtTheChoiceOnAPty(benchmark::State& state) { waitAtTheChoice(state, Link::Pty); }
void BM_WaitAtTheChoiceOnASocket(benchmark::State& state) { waitAtTheChoice(state, Link::Socket); }

}  // namespace

BENCHMARK(BM_WaitAtTheChoiceOnAPty)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_WaitAtTheChoiceOnASocket)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
