// vorantis-caller [--proxy-from LIST]: the caller's address for front-door.sh, found on the
// connection that is standard input. One line on standard output, and the exit status:
//   0  "ADDRESS PORT", "ADDRESS" or "unknown": the door may run
//   1  "PEER REASON...": the call is refused (PEER is the address that connected, or unknown)
//   3  nothing: a balancer's health check (PROXY version 2 LOCAL), nobody to run the door for
//   2  a usage error, on standard error
// With --proxy-from, only a connection from a listed balancer (addresses or prefixes, separated
// by commas) is taken, and only with a PROXY header within 5 s; the header's bytes, and no more,
// are read off standard input. Without it, the socket's peer, or else the front door's variables.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "frontdoor/caller_source.h"

namespace {

constexpr auto kPatience = std::chrono::seconds(5);

int usage(const std::string& why) {
  std::fprintf(stderr, "vorantis-caller: %s\nusage: vorantis-caller [--proxy-from LIST]\n", why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string_view> list;
  if (argc == 3 && std::strcmp(argv[1], "--proxy-from") == 0) {
    list = argv[2];
  } else if (argc == 2 && std::strncmp(argv[1], "--proxy-from=", 13) == 0) {
    list = argv[1] + 13;
  } else if (argc != 1) {
    return usage("unknown arguments");
  }
  if (!list) {
    auto caller = callerOfSocket(0);
    if (!caller) caller = callerFromVariables([](const char* name) { return std::getenv(name); });
    std::printf("%s\n", callerText(caller.value_or(Caller{})).c_str());
    return 0;
  }
  std::string error;
  const auto balancers = parsePrefixList(*list, error);
  if (!balancers) return usage("--proxy-from: " + error);
  const BalancedCall call = callerBehindBalancers(0, *balancers, kPatience);
  switch (call.verdict) {
    case BalancedCall::Verdict::Caller:
      std::printf("%s\n", callerText(call.caller).c_str());
      return 0;
    case BalancedCall::Verdict::HealthCheck:
      return 3;
    case BalancedCall::Verdict::Refused:
      break;
  }
  const Caller peer{call.peer.address, std::nullopt};
  std::printf("%s %s\n", callerText(peer).c_str(), call.reason.c_str());
  return 1;
}
