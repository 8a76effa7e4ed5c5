#include "support/log_tally.h"

#include <sstream>

namespace bench {

LogTally tallyLog(const std::string& log) {
  LogTally tally;
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t end = log.find("\r\n", at);
    if (end == std::string::npos) {
      ++tally.torn;
      break;
    }
    const std::string line = log.substr(at, end - at);
    at = end + 2;
    if (line.empty()) {
      ++tally.messages["(empty)"];
      continue;
    }
    // MM/DD/YYYY HH:MM:SS, a blank, 0xFE, a blank, the message
    const bool stamped = line.size() > 23 && line[2] == '/' && line[5] == '/' && line[10] == ' ' && line[13] == ':' &&
                         line[16] == ':' && line.compare(19, 3, " \xFE ") == 0;
    if (stamped)
      ++tally.messages[line.substr(22)];
    else
      ++tally.torn;
  }
  return tally;
}

std::string LogTally::text() const {
  std::ostringstream out;
  for (const auto& [message, count] : messages) out << count << " x \"" << message << "\"; ";
  out << torn << " torn";
  return out.str();
}

}  // namespace bench
