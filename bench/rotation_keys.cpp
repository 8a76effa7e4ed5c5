// Keys lost in the prompt rotation: many callers at once, each on its own door (`COM1 = socket
// 3`, a local socket), press a key at a random moment of a prompt turn. The rotation must end on
// the first key; a key after which the door starts two more turns without ending it was not
// acted on (lost), and the caller presses again, at a new random moment. Reports lost / sent, and
// where in the turn the lost keys were pressed. Each caller then hangs up.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/caller_loop.h"
#include "support/door_run.h"
#include "support/figures.h"
#include "support/rotation_watch.h"

namespace {

using bench::Clock;

constexpr int kCallers = 200;
constexpr int kBuckets = 10;
const std::string kTurnStart = "\x1b[23;1H";
const std::string kRotationEnd = "\x1b[1;1H";

struct Tally {
  int sent = 0;
  int lost = 0;
  std::array<int, kBuckets> sentAt{};  // by tenth of the turn in which the key was pressed
  std::array<int, kBuckets> lostAt{};
  std::vector<double> turnMs;
};

class RotationCaller : public bench::Session {
 public:
  RotationCaller(Tally& tally, unsigned seed) : tally_(tally), random_(seed) {}
  bool finished() const { return ended || phase_ == Phase::Done || phase_ == Phase::Failed; }
  bool failed() const { return phase_ != Phase::Done; }

  void onBytes() override {
    if (phase_ == Phase::Probe && take("\x1b[6n")) {
      send("\x1b[24;80R");
      phase_ = Phase::Rotation;
    }
    while (phase_ == Phase::Rotation) {
      const std::size_t turn = seen.find(kTurnStart, from);
      const std::size_t end = watch_.turns() == 0 ? std::string::npos : seen.find(kRotationEnd, from);
      if (end != std::string::npos && (turn == std::string::npos || end < turn)) {
        from = end + kRotationEnd.size();
        rotationEnded();
      } else if (turn != std::string::npos) {
        from = turn + kTurnStart.size();
        turnStarted(turn);
      } else {
        break;
      }
    }
  }
  void onDue() override {
    if (phase_ != Phase::Rotation) return;
    readAvailable();  // turns already on their way cannot have seen this key
    watch_.pressed(seen.size());
    send(" ");
    pressedBucket_ = bucket_;
    ++tally_.sent;
    ++tally_.sentAt[static_cast<std::size_t>(bucket_)];
  }

 private:
  enum class Phase { Probe, Rotation, Done, Failed };

  void turnStarted(std::size_t at) {
    const auto now = lastArrival;
    const bool lost = watch_.turnStarted(now, at);
    if (watch_.turns() > 1) tally_.turnMs.push_back(watch_.turnMs());
    if (lost) {
      ++tally_.lost;
      ++tally_.lostAt[static_cast<std::size_t>(pressedBucket_)];
      lostBucket_ = pressedBucket_;
    }
    // The second turn tells how long a turn is; then a key at a random moment of a turn.
    if (watch_.mayPlanKey() && due == Clock::time_point::max()) {
      const double at = std::uniform_real_distribution<double>(0, 1)(random_);
      bucket_ = std::min(kBuckets - 1, static_cast<int>(at * kBuckets));
      due = now + std::chrono::microseconds(static_cast<long>(at * watch_.turnMs() * 1000));
    }
  }
  void rotationEnded() {
    notDue();
    // The rotation may only end on a key; one given up on that ends it late was not lost.
    if (!watch_.keyPending() && lostBucket_ >= 0) {
      --tally_.lost;
      --tally_.lostAt[static_cast<std::size_t>(lostBucket_)];
      watch_.arrivedLate();
    }
    phase_ = watch_.keyPending() ? Phase::Done : Phase::Failed;
    ::shutdown(fd, SHUT_RDWR);  // hang up
  }

  Tally& tally_;
  std::mt19937 random_;
  Phase phase_ = Phase::Probe;
  bench::RotationWatch watch_;
  int bucket_ = 0;         // of the key planned
  int pressedBucket_ = 0;  // of the key pressed last
  int lostBucket_ = -1;    // of the key counted lost last
};

void BM_KeysInTheRotation(benchmark::State& state) {
  const bench::DoorCopy door(bench::fossilFor(bench::Placement::Fd3));
  for (auto _ : state) {
    Tally tally;
    std::vector<std::unique_ptr<RotationCaller>> callers;  // outlives the loop that points at them
    bench::CallerLoop loop;
    std::vector<bench::Child> doors;
    for (int i = 0; i < kCallers; ++i) {
      bench::LinkEnds ends = bench::openLink(bench::Link::LocalSocket);
      doors.push_back(bench::startDoor(door, ends, bench::Placement::Fd3));
      callers.push_back(std::make_unique<RotationCaller>(tally, 1000u + static_cast<unsigned>(i)));
      callers.back()->fd = ends.caller;
      ends.caller = -1;  // the loop owns it now
      loop.add(*callers.back());
    }
    const bool inTime = loop.run(
        [&] {
          for (const auto& c : callers)
            if (!c->finished()) return false;
          return true;
        },
        Clock::now() + std::chrono::seconds(60));
    int failed = 0;
    for (const auto& c : callers) failed += c->failed() ? 1 : 0;
    // Every door has been hung up on: each must end, all within a few seconds.
    const auto ending = Clock::now() + std::chrono::seconds(10);
    int stayed = 0;
    for (bench::Child& d : doors) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(ending - Clock::now()).count();
      if (d.wait(static_cast<int>(std::max<long>(left, 0))) < 0) ++stayed;
    }

    std::string where;
    for (int b = 0; b < kBuckets; ++b)
      where += std::to_string(tally.lostAt[static_cast<std::size_t>(b)]) + "/" +
               std::to_string(tally.sentAt[static_cast<std::size_t>(b)]) + " ";
    bench::printFigure("keys lost in the rotation (" + std::to_string(kCallers) + " callers)", tally.lost, "keys",
                       "keys sent", tally.sent, "0");
    bench::printFact("  lost/sent by tenth of the turn", where);
    bench::printFact("  turn length median, p90", std::to_string(bench::percentile(tally.turnMs, 0.5)) + " ms, " +
                                                      std::to_string(bench::percentile(tally.turnMs, 0.9)) + " ms");
    if (stayed > 0) {
      bench::printFact("  doors still running 10 s after their caller hung up", std::to_string(stayed));
      state.SkipWithError("doors did not end when their caller hung up");
    }
    if (!inTime || failed > 0) {
      bench::printFact("  callers whose rotation did not end on a key", std::to_string(failed));
      state.SkipWithError("not every caller's rotation ended on a key");
    }
    state.counters["keys_sent"] = tally.sent;
    state.counters["keys_lost"] = tally.lost;
  }
}

}  // namespace

BENCHMARK(BM_KeysInTheRotation)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
