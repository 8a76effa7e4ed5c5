#pragma once
// The idle rule shared by every provider the door polls (the links' status requests, the
// console's key test). The door's waiting loops poll without pause: a pass of the choice loop
// asks the line, the keyboard and the carrier, a prompt turn asks the same three once its line
// is out. A poll that finds nothing new answers at once while the door is still making its first
// round of such polls; only a poll after a whole round that found nothing blocks, in
// os().idleWait, until something can change an answer or the next moment the door times. So a
// waiting door costs nothing, and no poll sleeps between a prompt turn's look at the line and
// the next turn, which would leave a caller's key to be taken by the next line's send.
#include <cstdint>

// A poll that found nothing new: true when the round before it found nothing either, so that
// this one should wait (waitForNews) before it answers.
bool pollFoundNothing();
// The door did something else (wrote, read, purged, took a key, slept) or a poll found news:
// the next round answers at once.
void noteActivity();

// Blocks until news, a signal, `untilMicros` or the due moment, whichever comes first; then
// counts as activity.
void waitForNews(std::uint64_t untilMicros);

// The next moment the door itself times (the end of a prompt turn, the limit of a wait): while
// one lives, idle waits end by then.
class DueMoment {
 public:
  explicit DueMoment(std::uint64_t micros);
  ~DueMoment();
  DueMoment(const DueMoment&) = delete;
  DueMoment& operator=(const DueMoment&) = delete;

 private:
  std::uint64_t previous_;
};
