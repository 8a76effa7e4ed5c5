#pragma once
// A run's wait for the log's lock cut short for one test, and the door's own limit again after it.
#include <cstdint>

#include "platform/log_file.h"

class ShortLockWait {
 public:
  explicit ShortLockWait(std::uint64_t micros) { resetLogLockWait(micros); }
  ~ShortLockWait() { resetLogLockWait(); }
  ShortLockWait(const ShortLockWait&) = delete;
  ShortLockWait& operator=(const ShortLockWait&) = delete;
};
