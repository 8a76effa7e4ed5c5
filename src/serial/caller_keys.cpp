#include "serial/caller_keys.h"

#include <string>

#include "serial/fossil.h"
#include "serial/key_assembler.h"

namespace {

constexpr char kEscape = 27;
// A flood of replies is read this far, then the door goes on with what it was doing.
constexpr std::size_t kReadBudget = 4096;

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// ESC [ row ; column R
bool isCursorReport(std::string_view s) {
  if (s.size() < 6 || s[0] != kEscape || s[1] != '[' || s.back() != 'R') return false;
  const std::string_view numbers = s.substr(2, s.size() - 3);
  const std::size_t semicolon = numbers.find(';');
  return semicolon != std::string_view::npos && digits(numbers.substr(0, semicolon)) &&
         digits(numbers.substr(semicolon + 1));
}

// ESC [ ? parameters c
bool isDeviceAttributes(std::string_view s) {
  if (s.size() < 4 || s[0] != kEscape || s[1] != '[' || s[2] != '?' || s.back() != 'c') return false;
  for (const char c : s.substr(3, s.size() - 4))
    if ((c < '0' || c > '9') && c != ';') return false;
  return true;
}

}  // namespace

bool isTerminalReply(std::string_view bytes) { return isCursorReport(bytes) || isDeviceAttributes(bytes); }

bool endsWithCursorReport(std::string_view bytes) {
  if (bytes.empty() || bytes.back() != 'R') return false;
  const std::size_t escape = bytes.rfind(kEscape);
  return escape != std::string_view::npos && isCursorReport(bytes.substr(escape));
}

std::optional<std::uint8_t> takeCallerKey(std::uint16_t port) {
  std::string sequence;
  for (std::size_t budget = kReadBudget; budget > 0 && inputAvailable(port);) {
    const std::uint8_t first = fossilReadChar(port);
    --budget;
    if (first != kEscape || !inputAvailable(port)) return first;
    // The rest of an ESC [ sequence, up to its final byte: a reply is dropped whole, a key
    // (an arrow, a function key) is taken whole.
    sequence.assign(1, kEscape);
    sequence += static_cast<char>(fossilReadChar(port));
    --budget;
    if (sequence[1] != '[') return first;
    while (budget > 0 && sequence.size() < KeyAssembler::kLongest && inputAvailable(port)) {
      const std::uint8_t byte = fossilReadChar(port);
      --budget;
      sequence += static_cast<char>(byte);
      if (byte < 0x20 || byte > 0x3F) break;  // the final byte, or one no sequence holds
    }
    if (!isTerminalReply(sequence)) return first;
  }
  return std::nullopt;
}
