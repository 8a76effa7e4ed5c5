// What a shared vorantis.log holds after many calls: each message counted, and the lines that are
// not whole stamped lines (a torn or interleaved append).
#pragma once

#include <map>
#include <string>

namespace bench {

struct LogTally {
  std::map<std::string, int> messages;  // "(empty)" for the separator lines
  int torn = 0;
  // `3 x "ANSI DETECTED"; ...; 0 torn`
  std::string text() const;
};

LogTally tallyLog(const std::string& log);

}  // namespace bench
