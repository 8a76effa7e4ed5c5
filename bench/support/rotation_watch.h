#pragma once
// A caller's view of the prompt rotation: how long a turn lasts, as the starts of the turns
// arrive, and whether the key it pressed was lost. A key is lost when two turns start after it
// (the first may have been on its way already): the door went on rotating without it.
#include <chrono>
#include <cstddef>

namespace bench {

class RotationWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // The caller presses a key; `mark` is how much of the stream it had seen by then.
  void pressed(std::size_t mark) {
    pressed_ = true;
    mark_ = mark;
    turnsSince_ = 0;
  }
  // A turn's start arrived at `when`, at offset `at` in the stream. True when that makes the
  // key pressed last lost; the caller may press again.
  bool turnStarted(Clock::time_point when, std::size_t at) {
    if (turns_++ > 0) turnMs_ = std::chrono::duration<double, std::milli>(when - lastTurn_).count();
    lastTurn_ = when;
    if (!pressed_ || at < mark_ || ++turnsSince_ < 2) return false;
    pressed_ = false;
    return true;
  }
  // A key counted lost still ended the rotation, only late: it was not lost after all.
  void arrivedLate() { pressed_ = true; }

  bool keyPending() const { return pressed_; }
  // The second turn tells how long a turn is: from then on a key can be planned in one.
  bool mayPlanKey() const { return !pressed_ && turns_ >= 2; }
  int turns() const { return turns_; }
  double turnMs() const { return turnMs_; }  // the last turn's length

 private:
  bool pressed_ = false;
  std::size_t mark_ = 0;
  int turnsSince_ = 0;
  int turns_ = 0;
  Clock::time_point lastTurn_{};
  double turnMs_ = 100;
};

}  // namespace bench
