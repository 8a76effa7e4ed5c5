#pragma once
// The door's one command-line argument: the COM port "1" to "4", or "0" for local mode.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Stands for "0": local mode, no port.
constexpr std::uint16_t kLocalArgument = 0xFFFF;

// Driver port 0 to 3 for "1" to "4", kLocalArgument for "0", nothing for any other text
// (compared as exact text: "01", "5", "COM1" are not ports).
std::optional<std::uint16_t> portArgument(std::string_view argument);

// Whether the door's arguments start a remote run: the first is a port "1" to "4".
bool remoteArguments(const std::vector<std::string>& arguments);
