/*
 * Gathers what comes over one descriptor into a growing buffer, through a single poll-and-read
 * step that stamps each arrival. Waiting for text, timing a key and draining all loop on that
 * step. Searches only move forward, each starting just after the last match.
 */
#include "caller.h"

#include <poll.h>
#include <unistd.h>

#include <stdexcept>

namespace bench {

bool Caller::waitFor(const std::string& text, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // Searched before the deadline is checked, so text already read is found even with `ms` 0;
    // restarting at from_ also catches text split across two reads.
    const std::size_t at = seen_.find(text, from_);
    if (at != std::string::npos) {
      from_ = at + text.size();
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !readSome(static_cast<int>(left))) return false;
  }
}

double Caller::keyToFirstByte(char key) {
  // Unread bytes from earlier output would count as the answer, so drain() comes first.
  const std::size_t before = seen_.size();
  const auto start = Clock::now();
  send(std::string(1, key));
  while (seen_.size() == before)
    if (!readSome(2000)) return -1;
  return std::chrono::duration<double, std::milli>(lastArrival_ - start).count();
}

Clock::time_point Caller::arrivalOf(std::size_t offset) const {
  // Totals of 100 and 250 put offset 99 in the first read, offset 100 in the second.
  for (const auto& [seenAfter, when] : arrivals_)
    if (seenAfter > offset) return when;
  return Clock::time_point::max();
}

void Caller::send(const std::string& bytes) {
  if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("the caller could not send");
}

void Caller::drain(int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !readSome(static_cast<int>(left))) return;
  }
}

bool Caller::readSome(int ms) {
  if (ended_) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, ms) != 1) return false;
  char buffer[65536];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n <= 0) {
    ended_ = true;  // a closed socket, or EIO on a pseudo-terminal nobody holds any more
    return false;
  }
  lastArrival_ = Clock::now();
  ++reads_;
  seen_.append(buffer, static_cast<std::size_t>(n));
  arrivals_.emplace_back(seen_.size(), lastArrival_);
  return true;
}

}  // namespace bench
