/*
 * Reads the first argument as a port; the remote check reuses that parser, so the two agree.
 */
#include "run/command_line.h"

std::optional<std::uint16_t> portArgument(std::string_view argument) {
  if (argument == "0") return kLocalArgument;
  if (argument.size() == 1 && argument[0] >= '1' && argument[0] <= '4') {
    // "1" gives 0, "4" gives 3.
    return static_cast<std::uint16_t>(argument[0] - '1');
  }
  return std::nullopt;
}

bool remoteArguments(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  const auto port = portArgument(arguments.front());
  return port && *port != kLocalArgument;
}
