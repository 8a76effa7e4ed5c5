// What a caller waiting at the choice costs the host, and how fast a key answers: the built door
// (build-bench/door/vorantis) in a throw-away door directory, on a pseudo-terminal (`COM1 =
// stdio`, the board's usual hand-over) and on an inherited socket (`COM1 = socket 3`). The caller
// answers the probe, ends the prompt rotation and waits at the choice. Over the same window, in
// the same run, a process blocked in poll() without a timeout is the baseline for wake-ups and
// CPU; a child that answers each byte at once on the same kind of link is the baseline for the
// time from a key to the first byte of the redrawn overlay. Enter then logs the caller on (exit
// status 100, checked).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/caller.h"
#include "support/door_run.h"
#include "support/figures.h"
#include "support/proc_stats.h"
#include "support/reference.h"

namespace {

using bench::Clock;

constexpr int kIdleSeconds = 5;
constexpr int kKeys = 50;
const std::string kOverlayEnd = "hang up the line            \x1b[0m";  // both overlays end so

// Ends the rotation: a key that comes while a prompt line is being handed over may be taken by
// that hand-over, so the caller presses again, after a pause, until both cursors go home.
bool endRotation(bench::Caller& caller) {
  for (int tries = 0; tries < 20; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    caller.send(" ");
    if (caller.waitFor("\x1b[1;1H", 700)) return true;
  }
  return false;
}

std::vector<double> keyLatencies(bench::Caller& caller, const std::string& answerEnd) {
  std::vector<double> latencies;
  for (int i = 0; i < kKeys; ++i) {
    latencies.push_back(caller.keyToFirstByte(' '));
    caller.waitFor(answerEnd, 2000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return latencies;
}

std::vector<double> reflectorLatencies(bench::Link link) {
  bench::LinkEnds ends = bench::openLink(link);
  bench::Reflector reflector(ends);
  bench::Caller caller(ends.caller);
  if (!caller.waitFor("!", 5000)) return {};
  return keyLatencies(caller, " ");
}

void waitAtTheChoice(benchmark::State& state, bench::Link link) {
  const bench::Placement placement = bench::doorPlacement(link);
  const bench::DoorCopy door(bench::fossilFor(placement));
  for (auto _ : state) {
    bench::LinkEnds ends = bench::openLink(link);
    bench::Child run = bench::startDoor(door, ends, placement);
    if (link != bench::Link::Pty) ends.closeFar();
    bench::Caller caller(ends.caller);
    const char* failed = nullptr;
    if (!caller.waitFor("\x1b[6n")) failed = "no probe";
    if (!failed) caller.send("\x1b[24;80R");
    if (!failed && !caller.waitFor("press any key")) failed = "no prompt";
    if (!failed && !endRotation(caller)) failed = "the rotation did not end";
    if (!failed && !caller.waitFor(kOverlayEnd)) failed = "no overlay";
    if (failed) {
      bench::printFact(
          std::string(bench::linkName(link)) + " link",
          std::string("FAILED: ") + failed + "\n" + door.readFile("stderr.txt") + door.readFile("vorantis.log"));
      state.SkipWithError("the door did not reach the choice");
      break;
    }
    const bench::ReferenceWaiters blocked(1);
    caller.drain(500);  // the first overlay's purge; the baseline reaches its poll() meanwhile
    const bench::Window doorWindow({run.pid()});
    const bench::Window blockedWindow(blocked.pids());
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const bench::WindowCost idle = doorWindow.end();
    const bench::WindowCost floor = blockedWindow.end();

    const std::vector<double> latencies = keyLatencies(caller, kOverlayEnd);
    caller.send("\r");  // an even number of toggles: log on
    if (run.wait() != 100) state.SkipWithError("the door did not log the caller on");
    const std::vector<double> reflected = reflectorLatencies(link);

    const std::string on = std::string(" (") + bench::linkName(link) + ")";
    bench::printFigure("wake-ups/s waiting at the choice" + on, idle.wakeupsPerSecondEach(), "/s", "blocked poll()",
                       floor.wakeupsPerSecondEach(), "<= 1/s");
    bench::printFigure("CPU waiting at the choice" + on, idle.corePercent(), "%core", "blocked poll()",
                       floor.corePercent(), "< 0.01%");
    bench::printFigure("key to redrawn overlay, median" + on, bench::percentile(latencies, 0.5), "ms",
                       "byte echoed by a child", bench::percentile(reflected, 0.5), "< 1 ms");
    bench::printFigure("key to redrawn overlay, p90" + on, bench::percentile(latencies, 0.9), "ms",
                       "byte echoed by a child", bench::percentile(reflected, 0.9));
    state.counters["wakeups_per_s"] = idle.wakeupsPerSecondEach();
    state.counters["cpu_percent"] = idle.corePercent();
    state.counters["key_median_ms"] = bench::percentile(latencies, 0.5);
    state.counters["key_p90_ms"] = bench::percentile(latencies, 0.9);
  }
}

void BM_WaitAtTheChoiceOnAPty(benchmark::State& state) { waitAtTheChoice(state, bench::Link::Pty); }
void BM_WaitAtTheChoiceOnASocket(benchmark::State& state) { waitAtTheChoice(state, bench::Link::LocalSocket); }

}  // namespace

BENCHMARK(BM_WaitAtTheChoiceOnAPty)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_WaitAtTheChoiceOnASocket)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
