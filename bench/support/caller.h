// One caller's end of a link, read as the bytes come: what the door sent, searched forward.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

class Caller {
 public:
  explicit Caller(int fd) : fd_(fd) {}
  // Waits for `text` after the last one found; false after `ms` without it or at the end.
  bool waitFor(const std::string& text, int ms = 20000);
  // Writes `key`; the time until the next byte comes back, in milliseconds (-1: none in 2 s).
  double keyToFirstByte(char key);
  void send(const std::string& bytes);
  // Reads whatever comes within `ms` (nothing more is expected).
  void drain(int ms);

  const std::string& seen() const { return seen_; }
  std::size_t reads() const { return reads_; }
  Clock::time_point lastArrival() const { return lastArrival_; }
  bool ended() const { return ended_; }
  // For each read: how much had been seen after it, and when it came.
  const std::vector<std::pair<std::size_t, Clock::time_point>>& arrivals() const { return arrivals_; }
  std::size_t found() const { return from_; }             // just after the last text found
  Clock::time_point arrivalOf(std::size_t offset) const;  // of the read that brought that byte

 private:
  bool readSome(int ms);  // false at the end of the connection or after `ms` of nothing
  int fd_;
  std::string seen_;
  std::size_t from_ = 0;
  std::size_t reads_ = 0;
  bool ended_ = false;
  Clock::time_point lastArrival_{};
  std::vector<std::pair<std::size_t, Clock::time_point>> arrivals_;
};

}  // namespace bench
