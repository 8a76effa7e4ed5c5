#include "run/activity_log.h"

#include <string>
#include <string_view>

#include "platform/os_services.h"
#include "run/door_state.h"
#include "run/program_directory.h"

namespace {
constexpr char kStampMark = '\xFE';

// An argument or a file name may hold control bytes; raw, a 0x1A would make the next run cut the
// log inside this line, and a CR LF would start a forged one. Each is written as a caret and a
// letter (^Z, ^M, ^J, ^@), 0x7F as ^?. CP437 bytes from 0x80 up are text and stay as they are.
std::string visible(std::string_view message) {
  std::string out;
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
      out += '^';
      out += static_cast<char>(byte + 0x40);
    } else if (byte == 0x7F) {
      out += "^?";
    } else {
      out += c;
    }
  }
  return out;
}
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
    stamped += ShortText(visible(message.view()));  // the line as written is what is cut at 255
    line = stamped.str() + "\r\n";
  }
  // One write per line, so that doors sharing the log never interleave within a line.
  os().appendToLog(programDirectory() + "vorantis.log", line);
}
