/*
 * Parses in a single left-to-right pass, keeping sign and magnitude apart until the range is
 * settled.
 */
#include "common/number_rule.h"

#include <cstdint>

std::optional<std::int32_t> parseNumber(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  int base = 10;
  if (i < line.size() && line[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == line.size()) return std::nullopt;
  // Accumulate in 64 bits and stop as soon as the magnitude leaves the 32-bit range.
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;  // |INT32_MIN|
  std::int64_t magnitude = 0;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    magnitude = magnitude * base + digit;
    // Testing after each digit keeps magnitude at or below 2^31 before the next multiply, so 64
    // bits cannot overflow however long the line is.
    if (magnitude > kLimit) return std::nullopt;
  }
  // "$80000000" reaches the limit exactly: rejected without a minus, INT32_MIN with one in front.
  if (!negative && magnitude == kLimit) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}
