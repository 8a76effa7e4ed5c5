// How soon the door answers a telnet client's negotiation: the door on a loopback TCP socket
// with `COM1 = socket 3 telnet`, the client asking for options the door does not offer (DO
// STATUS, answered WONT; WILL NAWS, answered DONT) at each stage of a call: right after
// connecting, once "detecting ansi... " has come (the door's first probe wait), in the wait after
// "found.", in the prompt rotation, and at the choice. Baseline: a child on the same kind of link that echoes a byte.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/caller.h"
#include "support/door_run.h"
#include "support/figures.h"
#include "support/reference.h"

namespace {

using bench::Clock;

const std::string kDoStatus = "\xff\xfd\x05", kWontStatus = "\xff\xfc\x05";
const std::string kWillNaws = "\xff\xfb\x1f", kDontNaws = "\xff\xfe\x1f";
const std::string kOverlayEnd = "hang up the line            \x1b[0m";

// The time from sending one request to the arrival of its answer, in ms (-1: none in 5 s).
double askOnce(bench::Caller& caller, bool doRequest) {
  const auto start = Clock::now();
  caller.send(doRequest ? kDoStatus : kWillNaws);
  if (!caller.waitFor(doRequest ? kWontStatus : kDontNaws, 5000)) return -1;
  return std::chrono::duration<double, std::milli>(caller.arrivalOf(caller.found() - 1) - start).count();
}

void BM_TelnetAnswer(benchmark::State& state) {
  const bench::DoorCopy door(bench::fossilFor(bench::Placement::Fd3, "telnet"));
  for (auto _ : state) {
    std::vector<double> echoed;
    {
      bench::LinkEnds ends = bench::openLink(bench::Link::TcpSocket);
      bench::Reflector reflector(ends);
      bench::Caller caller(ends.caller);
      caller.waitFor("!", 5000);
      for (int i = 0; i < 20; ++i) echoed.push_back(caller.keyToFirstByte('x'));
    }
    const double baseline = bench::percentile(echoed, 0.5);

    bench::LinkEnds ends = bench::openLink(bench::Link::TcpSocket);
    bench::Child run = bench::startDoor(door, ends, bench::Placement::Fd3);
    ends.closeFar();
    bench::Caller caller(ends.caller);
    std::vector<std::pair<std::string, double>> answers;
    bool ok = caller.waitFor("\xff\xfb\x01");  // WILL ECHO: the door has started
    if (ok) {
      caller.send(
          std::string("\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00", 12));  // DO ECHO, SGA, BINARY; WILL BINARY
      answers.emplace_back("on connecting, DO", askOnce(caller, true));
      // (it may have come before the answer)
      ok = caller.seen().find("detecting ansi... ") != std::string::npos || caller.waitFor("detecting ansi... ", 10000);
    }
    if (ok) {
      answers.emplace_back("in the first probe wait, WILL", askOnce(caller, false));
      ok = caller.waitFor("\x1b[6n", 10000);
    }
    if (ok) {
      caller.send("\x1b[24;80R");
      ok = caller.waitFor("found.", 10000);
    }
    if (ok) {
      answers.emplace_back("in the wait after \"found.\", WILL", askOnce(caller, false));
      ok = caller.waitFor("\x1b[23;1H", 10000);
    }
    if (ok) {
      answers.emplace_back("in the prompt rotation, DO", askOnce(caller, true));
      for (int tries = 0; tries < 20 && !caller.waitFor("\x1b[1;1H", 300); ++tries) caller.send(" ");
      ok = caller.waitFor(kOverlayEnd, 10000);
    }
    std::vector<double> atChoice;
    if (ok) {
      caller.drain(500);
      for (int i = 0; i < 20; ++i) {
        atChoice.push_back(askOnce(caller, i % 2 == 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      answers.emplace_back("at the choice, median of 20", bench::percentile(atChoice, 0.5));
      answers.emplace_back("at the choice, slowest of 20", bench::percentile(atChoice, 1));
      caller.send("\r");
      if (run.wait() != 100) ok = false;
    }
    for (const auto& [when, ms] : answers)
      bench::printFigure("telnet answer " + when, ms, "ms", "byte echoed by a child", baseline, "a few ms");
    if (!ok) {
      bench::printFact("telnet answer", "FAILED: the call did not go through\n" + door.readFile("stderr.txt"));
      state.SkipWithError("the telnet call did not go through");
    }
  }
}

}  // namespace

BENCHMARK(BM_TelnetAnswer)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
