#include "platform/idle_rule.h"

#include <algorithm>

#include "platform/os_services.h"

namespace {

// The longest round of the door's loops: the line, the keyboard, the carrier.
constexpr int kPollsPerRound = 3;

int emptyPolls = 0;
std::uint64_t due = kNoDeadline;

}  // namespace

bool pollFoundNothing() { return ++emptyPolls > kPollsPerRound; }

void noteActivity() { emptyPolls = 0; }

void waitForNews(std::uint64_t untilMicros) {
  os().idleWait(std::min(untilMicros, due));
  noteActivity();
}

DueMoment::DueMoment(std::uint64_t micros) : previous_(due) { due = std::min(micros, due); }

DueMoment::~DueMoment() { due = previous_; }
