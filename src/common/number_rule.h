#pragma once
// The number rule for lines of text files: optional leading blanks, an optional "+" or "-", then
// decimal digits or "$" and hexadecimal digits, nothing after the last digit (not even a blank),
// and a value that fits a signed 32-bit integer. Empty lines, blanks only, a lone sign and a lone
// "$" are not numbers.
#include <cstdint>
#include <optional>
#include <string_view>

std::optional<std::int32_t> parseNumber(std::string_view line);
