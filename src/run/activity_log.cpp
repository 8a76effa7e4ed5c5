#include "run/activity_log.h"

#include <string>

#include "platform/os_services.h"
#include "run/door_state.h"
#include "run/program_directory.h"

namespace {
constexpr char kStampMark = '\xFE';
}  // namespace

ShortText twoDigits(std::uint16_t n) {
  const std::string digits = std::to_string(n);
  return n < 10 ? ShortText("0") + ShortText(digits) : ShortText(digits);
}

ShortText dateStamp() {
  const LocalTime now = os().localTime();
  return twoDigits(static_cast<std::uint16_t>(now.month)) + "/" + twoDigits(static_cast<std::uint16_t>(now.day)) + "/" +
         twoDigits(static_cast<std::uint16_t>(now.year));
}

ShortText timeStamp() {
  const LocalTime now = os().localTime();
  return twoDigits(static_cast<std::uint16_t>(now.hour)) + ":" + twoDigits(static_cast<std::uint16_t>(now.minute)) +
         ":" + twoDigits(static_cast<std::uint16_t>(now.second));
}

void logEvent(const ShortText& message) {
  const DoorState& state = doorState();
  const bool written = state.logLevel == 3 || (state.logLevel == 2 && !state.localMode);
  if (!written) return;

  std::string line;
  if (message == "empty") {
    line = "\r\n";
  } else {
    // The date is read before the time: two separate readings of the clock, as the stamp is built.
    ShortText stamped = dateStamp();
    stamped += " ";
    stamped += timeStamp();
    stamped += ShortText(" ") + ShortText(std::string_view(&kStampMark, 1)) + " ";
    stamped += message;
    line = stamped.str() + "\r\n";
  }
  // One write per line, so that doors sharing the log never interleave within a line.
  os().appendToLog(programDirectory() + "vorantis.log", line);
}
