// Screen speed: a 200 KB generated logo played by the door to a caller over a loopback TCP
// socket (`COM1 = socket 3`) and over a pseudo-terminal (`COM1 = stdio`), from the caller's
// first byte of the logo to its last, against `cat` of the same file over the same kind of link
// in the same run (and against cat from its start, which adds its fork and exec). No wait the
// door times itself falls inside that span (the probe's one and two seconds come before the
// logo, the rotation's turns after it). Beside the time: the caller's reads per screen (about one
// per segment or burst) and, on the pseudo-terminal, the door's write(2) calls (a socket's sends
// are not counted by /proc).
//
// Then the same over TCP on a slow line: loopback with a token-bucket rate limit of 1, 10 and
// 100 Mbit/s and a real network's 1,500-byte MTU, in a network namespace of the benchmark's own
// (as root; otherwise those are skipped and say why). Beside the time, the data segments the
// sender's socket sent for the screen (the kernel's own count), against cat's on the same link.
#include <benchmark/benchmark.h>
#include <termios.h>

#include <chrono>
#include <string>

#include "support/caller.h"
#include "support/door_run.h"
#include "support/figures.h"
#include "support/generated_art.h"
#include "support/net_namespace.h"
#include "support/proc_stats.h"
#include "support/tcp_counters.h"

namespace {

using bench::Clock;

constexpr std::size_t kScreenBytes = 200 * 1024;
constexpr int kMostMs = 60000;

struct Delivery {
  bool whole = false;      // every byte, unchanged
  double ms = 0;           // first byte to last byte at the caller
  double fromStartMs = 0;  // cat only: from starting it to the last byte
  std::size_t reads = 0;
  long writes = -1;    // the sender's write calls, where known
  long segments = -1;  // TCP only: data segments sent for the screen
};

// From the read that brought byte `first` to the read that brought byte `first + size - 1`.
Delivery measure(const bench::Caller& caller, std::size_t first, const std::string& expected) {
  Delivery d;
  d.whole = caller.seen().compare(first, expected.size(), expected) == 0;
  Clock::time_point start{}, end{};
  bool started = false;
  for (const auto& [seenAfter, when] : caller.arrivals()) {
    if (!started && seenAfter > first) {
      start = when;
      started = true;
    }
    if (started) ++d.reads;
    if (seenAfter >= first + expected.size()) {
      end = when;
      break;
    }
  }
  d.ms = std::chrono::duration<double, std::milli>(end - start).count();
  return d;
}

Delivery throughDoor(bench::Link link, const std::string& screen) {
  const bench::Placement placement = bench::doorPlacement(link);
  const bench::DoorCopy door(bench::fossilFor(placement));
  door.writeFile("ansi/logo.a1", screen);
  bench::LinkEnds ends = bench::openLink(link);
  bench::Child run = bench::startDoor(door, ends, placement);
  // A TCP socket is kept: the kernel counts its segments on any descriptor of it.
  if (link == bench::Link::LocalSocket) ends.closeFar();
  bench::Caller caller(ends.caller);
  Delivery d;
  if (!caller.waitFor("\x1b[6n")) return d;
  caller.send("\x1b[24;80R");
  if (!caller.waitFor("found.")) return d;
  const std::size_t first = caller.found();
  const long writesBefore = bench::writeCalls(run.pid());
  const long segmentsBefore = link == bench::Link::TcpSocket ? bench::dataSegmentsOut(ends.far) : -1;
  if (!caller.waitFor(screen.substr(screen.size() - 64), kMostMs)) return d;
  const long writesAfter = bench::writeCalls(run.pid());
  const long segmentsAfter = link == bench::Link::TcpSocket ? bench::dataSegmentsOut(ends.far) : -1;
  d = measure(caller, first, screen);
  if (writesBefore >= 0 && writesAfter >= 0) d.writes = writesAfter - writesBefore;
  if (segmentsBefore >= 0 && segmentsAfter >= 0) d.segments = segmentsAfter - segmentsBefore;
  return d;  // the door is killed with its handle
}

Delivery throughCat(bench::Link link, const std::string& screen) {
  const bench::DoorCopy scratch(bench::fossilFor(bench::Placement::Stdio));
  scratch.writeFile("screen.ans", screen);
  bench::LinkEnds ends = bench::openLink(link);
  if (link == bench::Link::Pty) {
    // The door puts its terminal in raw mode; cat gets the same line.
    termios raw{};
    ::tcgetattr(ends.far, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(ends.far, TCSANOW, &raw);
  }
  const auto started = Clock::now();
  bench::Child cat = bench::spawn({"/bin/cat", (scratch.path / "screen.ans").string()}, ends, bench::Placement::Stdio,
                                  scratch.path / "stderr.txt");
  if (link == bench::Link::LocalSocket) ends.closeFar();
  bench::Caller caller(ends.caller);
  if (!caller.waitFor(screen.substr(screen.size() - 64), kMostMs)) return {};
  cat.wait();
  Delivery d = measure(caller, 0, screen);
  if (link == bench::Link::TcpSocket) d.segments = bench::dataSegmentsOut(ends.far);
  d.fromStartMs = std::chrono::duration<double, std::milli>(caller.arrivalOf(screen.size() - 1) - started).count();
  return d;
}

// Whether both copies of the screen arrived whole; says which did not, and skips the run, if not.
bool bothWhole(const Delivery& door, const Delivery& cat, const std::string& on, benchmark::State& state) {
  if (door.whole && cat.whole) return true;
  bench::printFact("200 KB screen" + on,
                   door.whole ? "cat's copy arrived damaged" : "the door's copy did not arrive whole");
  state.SkipWithError("a screen did not arrive whole");
  return false;
}

void screenSpeed(benchmark::State& state, bench::Link link) {
  const std::string screen = bench::generateArt(kScreenBytes, 2026);
  for (auto _ : state) {
    const Delivery door = throughDoor(link, screen);
    const Delivery cat = throughCat(link, screen);
    const std::string on = std::string(" (") + bench::linkName(link) + ")";
    if (!bothWhole(door, cat, on, state)) break;
    bench::printFigure("200 KB screen, first to last byte" + on, door.ms, "ms", "cat", cat.ms, "<= 1.5x");
    bench::printFigure("  the same, against cat from its start" + on, door.ms, "ms", "cat", cat.fromStartMs);
    bench::printFigure("  caller's reads for the screen" + on, static_cast<double>(door.reads), "reads", "cat",
                       static_cast<double>(cat.reads));
    if (door.writes >= 0 && link == bench::Link::Pty)
      bench::printFact("  the door's write calls for the screen" + on,
                       std::to_string(door.writes) + " (" + std::to_string(screen.size()) + " bytes)");
    state.counters["door_ms"] = door.ms;
    state.counters["cat_ms"] = cat.ms;
    state.counters["ratio"] = cat.ms > 0 ? door.ms / cat.ms : 0;
  }
}

void BM_ScreenOverATcpSocket(benchmark::State& state) { screenSpeed(state, bench::Link::TcpSocket); }
void BM_ScreenOverAPty(benchmark::State& state) { screenSpeed(state, bench::Link::Pty); }

std::string noNamespace;  // why the slow lines cannot be made here; empty when they can

// Restores loopback as a namespace's own: no rate limit, its large MTU.
class SlowLine {
 public:
  explicit SlowLine(int megabits) {
    failure = bench::setLoopbackMtu(1500) ? bench::limitLoopbackRate(megabits) : "cannot set loopback's MTU";
  }
  ~SlowLine() {
    bench::limitLoopbackRate(0);
    bench::setLoopbackMtu(65536);
  }
  std::string failure;
};

void BM_ScreenOverASlowLine(benchmark::State& state) {
  const int megabits = static_cast<int>(state.range(0));
  const std::string on = " (TCP at " + std::to_string(megabits) + " Mbit/s)";
  if (!noNamespace.empty()) {
    bench::printFact("200 KB screen" + on, "skipped: " + noNamespace);
    state.SkipWithError(noNamespace.c_str());
    return;
  }
  const std::string screen = bench::generateArt(kScreenBytes, 2026);
  for (auto _ : state) {
    const SlowLine line(megabits);
    if (!line.failure.empty()) {
      bench::printFact("200 KB screen" + on, "skipped: no rate limit (" + line.failure + ")");
      state.SkipWithError("no rate limit");
      break;
    }
    const Delivery door = throughDoor(bench::Link::TcpSocket, screen);
    const Delivery cat = throughCat(bench::Link::TcpSocket, screen);
    if (!bothWhole(door, cat, on, state)) break;
    bench::printFigure("200 KB screen, first to last byte" + on, door.ms, "ms", "cat", cat.ms, "<= 1.1x");
    bench::printFigure("  data segments for the screen" + on, static_cast<double>(door.segments), "segs", "cat",
                       static_cast<double>(cat.segments), "<= 1.5x");
    state.counters["door_ms"] = door.ms;
    state.counters["cat_ms"] = cat.ms;
    state.counters["ratio"] = cat.ms > 0 ? door.ms / cat.ms : 0;
    state.counters["segments_ratio"] = cat.segments > 0 ? static_cast<double>(door.segments) / cat.segments : 0;
  }
}

}  // namespace

BENCHMARK(BM_ScreenOverATcpSocket)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ScreenOverAPty)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ScreenOverASlowLine)->Arg(1)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  // Before any thread or child: the whole benchmark lives in the namespace.
  noNamespace = bench::enterOwnNetworkNamespace();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
