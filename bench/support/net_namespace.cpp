#include "net_namespace.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace bench {

namespace {

bool changeLoopback(unsigned long request, ifreq& request_data) {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  std::strncpy(request_data.ifr_name, "lo", IFNAMSIZ);
  const bool done = ::ioctl(s, request, &request_data) == 0;
  ::close(s);
  return done;
}

std::string settingPath(std::string name) {
  std::replace(name.begin(), name.end(), '.', '/');
  return "/proc/sys/" + name;
}

// Runs `command` (fixed text built here, never outside input) and returns what it said on
// failure, empty on success.
std::string run(const std::string& command) {
  std::FILE* out = ::popen((command + " 2>&1").c_str(), "r");
  if (out == nullptr) return "cannot run " + command;
  std::string said;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) said += buffer;
  const int status = ::pclose(out);
  if (status == 0) return {};
  return said.empty() ? command + " failed" : said;
}

}  // namespace

std::string enterOwnNetworkNamespace() {
  if (::geteuid() != 0) return "not root: no network namespace of its own";
  if (::unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
  ifreq up{};
  if (!changeLoopback(SIOCGIFFLAGS, up)) return "cannot read loopback's flags";
  up.ifr_flags |= IFF_UP;
  if (!changeLoopback(SIOCSIFFLAGS, up)) return "cannot bring loopback up";
  return {};
}

bool setNetSetting(const std::string& name, long value) {
  std::ofstream out(settingPath(name));
  out << value << '\n';
  out.close();
  return static_cast<bool>(out) && netSetting(name) == value;
}

long netSetting(const std::string& name) {
  std::ifstream in(settingPath(name));
  long value = -1;
  in >> value;
  return in ? value : -1;
}

bool setLoopbackMtu(int mtu) {
  ifreq r{};
  r.ifr_mtu = mtu;
  return changeLoopback(SIOCSIFMTU, r);
}

std::string limitLoopbackRate(int megabitsPerSecond) {
  if (megabitsPerSecond <= 0) {
    run("tc qdisc del dev lo root");  // none there is no failure
    return {};
  }
  // A bucket of 1 ms at the rate (at least a few full frames) and a queue deep enough (1 MB)
  // that nothing is dropped: a line of that speed, so that what is measured is the pacing of the
  // sender, not TCP's recovery from a shaper's losses (which a shallow queue brings at once).
  const long burstBytes = std::max<long>(megabitsPerSecond * 1'000'000L / 8 / 1000, 4 * 1514);
  return run("tc qdisc replace dev lo root tbf rate " + std::to_string(megabitsPerSecond) + "mbit burst " +
             std::to_string(burstBytes) + " limit 1000000");
}

}  // namespace bench
