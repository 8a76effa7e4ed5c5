// The callers of the many-callers benchmark, driven by its one loop: a telnet caller that goes
// through a whole call as a person would (the probe answered, a key at a random moment of a
// prompt turn, keys at the choice, log on or log off), timing each key to its redrawn overlay,
// and the baseline for a key: a child that echoes each byte at once.
#pragma once

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/caller_loop.h"
#include "support/rotation_watch.h"

namespace bench {

inline const std::string kTurnStart = "\x1b[23;1H";
inline const std::string kRotationEnd = "\x1b[1;1H";
inline const std::string kOverlayEnd = "hang up the line            \x1b[0m";
inline const std::string kGoodbye = "thank you for calling";
inline const std::string kBoardGreeting = "WELCOME TO THE BOARD";

inline double msBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

class LoadCaller : public TelnetSession {
 public:
  enum class Phase { Probe, Rotation, Overlay, Settle, AtChoice, Toggling, Leaving, Done, Failed };

  LoadCaller(int index, std::vector<double>& latencies)
      : logOn_(index % 2 == 0),
        toggles_(logOn_ ? 4 : 3),
        random_(7u + static_cast<unsigned>(index)),
        latencies_(latencies) {}

  Phase phase = Phase::Probe;
  std::string failure;
  int lostKeys = 0;
  bool served() const { return !seen.empty(); }
  bool atChoice() const { return phase == Phase::AtChoice; }
  bool finished() const { return phase == Phase::Done || phase == Phase::Failed; }
  bool logsOn() const { return logOn_; }

  // At the choice: the first key at a random moment within `spreadMs`.
  void startToggling(double spreadMs) {
    phase = Phase::Toggling;
    dueIn(std::uniform_real_distribution<double>(0, spreadMs)(random_));
  }

  void onBytes() override {
    if (pressedAt_ && lastArrival >= *pressedAt_) {
      latencies_.push_back(msBetween(*pressedAt_, lastArrival));
      pressedAt_.reset();
    }
    for (;;) {
      const Phase before = phase;
      step();
      if (phase == before) break;
    }
  }
  void onDue() override {
    switch (phase) {
      case Phase::Rotation:
        readAvailable();  // turns already on their way cannot have seen this key
        watch_.pressed(seen.size());
        send(" ");
        break;
      case Phase::Settle:
        phase = Phase::AtChoice;
        break;
      case Phase::Toggling:
        pressedAt_ = Clock::now();
        send(" ");
        break;
      default:
        break;
    }
  }
  void onEnd() override {
    if (phase == Phase::Leaving && !logOn_ && seen.find(kGoodbye, from) != std::string::npos) {
      phase = Phase::Done;
    } else if (phase == Phase::Leaving && logOn_ && seen.find(kBoardGreeting, from) != std::string::npos) {
      phase = Phase::Done;
    } else {
      fail("the line ended early");
    }
  }
  void fail(const std::string& why) {
    if (finished()) return;
    failure = why + " (" + phaseName() + ")";
    phase = Phase::Failed;
    notDue();
  }
  std::string phaseName() const {
    static const char* const kNames[] = {"probe",    "rotation", "overlay", "settle", "at the choice",
                                         "toggling", "leaving",  "done",    "failed"};
    return kNames[static_cast<int>(phase)];
  }

 private:
  void step() {
    switch (phase) {
      case Phase::Probe:
        if (take("\x1b[6n")) {
          send("\x1b[24;80R");
          phase = Phase::Rotation;
        }
        break;
      case Phase::Rotation: {
        const std::size_t turn = seen.find(kTurnStart, from);
        const std::size_t end = watch_.turns() == 0 ? std::string::npos : seen.find(kRotationEnd, from);
        if (end != std::string::npos && (turn == std::string::npos || end < turn)) {
          from = end + kRotationEnd.size();
          notDue();
          // A key given up on may still end the rotation, only late: then it was not lost.
          if (!watch_.keyPending() && lostKeys == 0) return fail("the rotation ended without a key");
          if (!watch_.keyPending()) --lostKeys;
          phase = Phase::Overlay;
        } else if (turn != std::string::npos) {
          from = turn + kTurnStart.size();
          if (watch_.turnStarted(lastArrival, turn)) ++lostKeys;
          // A key at a random moment of a turn, once a turn's length is known.
          if (watch_.mayPlanKey() && due == Clock::time_point::max())
            dueIn(std::uniform_real_distribution<double>(0, watch_.turnMs())(random_));
          onBytesAgain_ = true;
        }
        break;
      }
      case Phase::Overlay:
        if (take(kOverlayEnd)) {
          phase = Phase::Settle;
          dueIn(500);  // the door purges what came before its first overlay
        }
        break;
      case Phase::Toggling:
        if (take(kOverlayEnd)) {
          if (--toggles_ > 0) {
            dueIn(std::uniform_real_distribution<double>(20, 100)(random_));
          } else {
            send("\r");
            phase = Phase::Leaving;
          }
        }
        break;
      default:
        break;
    }
    if (onBytesAgain_) {  // more turns may wait in what came
      onBytesAgain_ = false;
      step();
    }
  }

  bool logOn_;
  int toggles_;
  std::mt19937 random_;
  std::vector<double>& latencies_;
  std::optional<Clock::time_point> pressedAt_;
  RotationWatch watch_;
  bool onBytesAgain_ = false;
};

// The baseline for a key: a child that echoes each byte at once on a loopback TCP connection of
// its own, pressed at the same pace on the same loop while the doors take their keys, so that
// its answer waits for whatever the host and the loop keep a door's answer waiting for.
class EchoCaller : public Session {
 public:
  EchoCaller(int index, std::vector<double>& latencies)
      : random_(1000u + static_cast<unsigned>(index)), latencies_(latencies) {}
  bool finished() const { return keysLeft_ == 0 || ended; }
  void start(double spreadMs) { dueIn(std::uniform_real_distribution<double>(0, spreadMs)(random_)); }
  void onDue() override {
    pressedAt_ = Clock::now();
    send("x");
  }
  void onBytes() override {
    if (!pressedAt_ || lastArrival < *pressedAt_) return;  // the child's "ready"
    latencies_.push_back(msBetween(*pressedAt_, lastArrival));
    pressedAt_.reset();
    if (--keysLeft_ > 0) dueIn(std::uniform_real_distribution<double>(20, 100)(random_));
  }

 private:
  int keysLeft_ = 4;
  std::mt19937 random_;
  std::vector<double>& latencies_;
  std::optional<Clock::time_point> pressedAt_;
};

}  // namespace bench
