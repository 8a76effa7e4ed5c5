// The baselines a waiting door is held against: processes that wait the way the goal says a
// waiting door should, started in the same run.
#pragma once

#include <sys/types.h>

#include <vector>

namespace bench {

struct LinkEnds;

// `count` processes, each blocked in poll() on a pipe: with no timeout, or waking every
// `timeoutMs`. They end when this is destroyed.
class ReferenceWaiters {
 public:
  explicit ReferenceWaiters(int count, int timeoutMs = -1);
  ~ReferenceWaiters();
  ReferenceWaiters(const ReferenceWaiters&) = delete;
  ReferenceWaiters& operator=(const ReferenceWaiters&) = delete;
  const std::vector<pid_t>& pids() const { return pids_; }

 private:
  std::vector<pid_t> pids_;
  int wake_[2] = {-1, -1};
};

// A child on the far end of a link that answers every byte it reads with one byte at once (a
// terminal put in raw mode first): the fastest possible answer to a key on that link. It sends
// one '!' when it is ready.
class Reflector {
 public:
  explicit Reflector(const LinkEnds& link);
  ~Reflector();
  Reflector(const Reflector&) = delete;
  Reflector& operator=(const Reflector&) = delete;

 private:
  pid_t pid_ = -1;
};

}  // namespace bench
