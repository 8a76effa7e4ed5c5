// One factory picks each port's link from fossil.cfg.
#include "serial/driver_factory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "serial/fossil_config.h"
#include "serial/link_driver.h"
#include "serial/terminal_types.h"

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

// True when the link's caller reaches the door through its own fd 0 or fd 1: a stdio link, an
// inherited socket given as 0 or 1 (inetd), or the very device standard input/output is.
bool onStandardStreams(const LinkSetting& link) {
  switch (link.kind) {
    case LinkKind::Stdio:
      return true;
    case LinkKind::Socket:
      return link.descriptor == STDIN_FILENO || link.descriptor == STDOUT_FILENO;
    case LinkKind::Tty: {
      struct stat device {
      }, stream{};
      if (::stat(link.device.c_str(), &device) != 0) return false;
      for (const int fd : {STDIN_FILENO, STDOUT_FILENO})
        if (::fstat(fd, &stream) == 0 && S_ISCHR(stream.st_mode) && sameFile(device, stream)) return true;
      return false;
    }
  }
  return false;
}

std::unique_ptr<LinkChannel> makeChannel(const LinkSetting& link) {
  switch (link.kind) {
    case LinkKind::Stdio:
      return makeStdioChannel();
    case LinkKind::Tty:
      return makeTtyChannel(link.device);
    case LinkKind::Socket:
      return makeStreamChannel(link.descriptor, link.descriptor, true);
  }
  return nullptr;
}

// The caller on the other end of the door's own terminal: an SSH login, a local test. A
// terminal carries no telnet, and its caller's terminal type is $TERM.
bool stdioTerminal(const LinkSetting& link) { return link.kind == LinkKind::Stdio && ::isatty(STDIN_FILENO) == 1; }

LinkOptions optionsFor(const LinkSetting& link) {
  LinkOptions options;
  const bool terminal = stdioTerminal(link);
  options.telnet = link.telnet && !terminal;
  if (link.utf8 || link.cp437) {
    options.utf8 = link.utf8;
  } else if (terminal) {
    const char* term = std::getenv("TERM");
    options.utf8 = term != nullptr && terminalTypeWantsUtf8(term);
  } else {
    options.byTerminalType = options.telnet;  // CP437 unless a telnet client says otherwise
  }
  return options;
}

}  // namespace

LoadedDriver loadFossilDriver(const std::string& programDirectory) {
  const auto config = readFossilConfig(programDirectory + "fossil.cfg");
  if (!config) return {};
  LoadedDriver loaded;
  std::array<std::unique_ptr<LinkPort>, 4> ports;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const auto& link = config->ports[i];
    if (!link) continue;
    ports[i] = std::make_unique<LinkPort>(makeChannel(*link), optionsFor(*link), "COM" + std::to_string(i + 1));
    loaded.onStandardStreams[i] = onStandardStreams(*link);
  }
  loaded.driver = std::make_unique<LinkDriver>(std::move(ports));
  return loaded;
}
