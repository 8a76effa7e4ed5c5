// fossil.cfg through the door's own parser. Every run reads it first of all (a read that fails
// ends even a local run); a remote run needs it, and a line that serves COM1.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "serial/fossil_config.h"
#include "toolkit/check_context.h"

namespace {
const char* const kFossil = "fossil.cfg";
constexpr int kCom1 = 0;

// The kernel's class of a character device ("tty", "mem", ...), read from sysfs without opening
// the device; empty when sysfs does not say (a pseudo-terminal has no entry there).
std::string deviceClass(dev_t device) {
  const std::string link =
      "/sys/dev/char/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)) + "/subsystem";
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  if (length <= 0) return "";
  const std::string path(target, static_cast<std::size_t>(length));
  return path.substr(path.find_last_of('/') + 1);
}

// Why a COM1 line cannot serve a caller, and whether that is certain (the device is missing or no
// terminal) rather than a matter of who runs the door; empty when it may serve. A serial device is
// looked at, never opened: opening a modem's port raises its lines.
struct NoCaller {
  std::string why;
  bool certain = false;
};

NoCaller whyNoCaller(const std::optional<LinkSetting>& link) {
  if (!link) return {"there is no COM1 line"};
  switch (link->kind) {
    case LinkKind::Stdio:
      return {};
    case LinkKind::Tty: {
      const std::string device = "COM1's device " + escapedText(link->device);
      struct stat info {};
      if (::stat(link->device.c_str(), &info) != 0)
        return {device + " cannot be used: " + std::strerror(errno), errno == ENOENT || errno == ENOTDIR};
      if (!S_ISCHR(info.st_mode)) return {device + " is not a terminal device", true};
      if (const std::string kind = deviceClass(info.st_rdev); !kind.empty() && kind != "tty")
        return {device + " is not a terminal but a " + escapedText(kind) + " device", true};
      if (::access(link->device.c_str(), R_OK | W_OK) != 0)
        return {device + " cannot be used: " + std::strerror(errno)};
      return {};
    }
    case LinkKind::Socket:
      return {"COM1 is the inherited socket " + std::to_string(link->descriptor) +
              ", so a run that is not started with a connected stream socket there finds no caller"};
  }
  return {};
}
}  // namespace

void checkFossilRead(CheckContext& context) {
  auto file = context.door.open(kFossil);
  if (!file) return;
  std::string text;
  if (!context.reading(kFossil, Runs::all(), [&] {
        for (int byte = file->get(); byte >= 0; byte = file->get()) text += static_cast<char>(byte);
        file->close();
      }))
    return;
  ConfigFault fault;
  context.fossil = parseFossilConfig(text, fault);
  if (!context.fossil) {
    context.fossilFault = fault;
  }
}

void checkFossilConfig(CheckContext& context) {
  const std::string noDriver = " (FOSSIL NOT PRESENT)";
  if (context.fossilFault) {
    context.ends(kFossil, context.fossilFault->line, Severity::Error, context.fossilFault->message + noDriver,
                 ExitCode::NoFossil, Runs::remoteOnly());
    return;
  }
  if (!context.fossil) {
    const std::string why = whyNotOpened(context.door, kFossil);
    if (why == "missing") {
      context.ends(kFossil, 0, Severity::Note, "missing, so the door runs locally only" + noDriver, ExitCode::NoFossil,
                   Runs::remoteOnly());
    } else if (!context.readFailed(kFossil)) {
      context.ends(kFossil, 0, Severity::Error, why + noDriver, ExitCode::NoFossil, Runs::remoteOnly());
    }
    return;
  }
  const auto& com1 = context.fossil->ports[kCom1];
  const NoCaller none = whyNoCaller(com1);
  if (none.why.empty()) return;
  // A socket is handed over by whatever starts the door; the check cannot see it, so it is only
  // worth knowing. A device that is missing or no terminal ends every remote run; one the check
  // may not open may serve the user the door runs as.
  const bool socket = com1 && com1->kind == LinkKind::Socket;
  const Severity severity = socket ? Severity::Note : none.certain ? Severity::Error : Severity::Warning;
  context.ends(
      kFossil, 0, severity,
      none.why + (socket ? "" : ", so a remote run on COM1 finds no carrier at once") + " (NO CARRIER DETECTED)",
      ExitCode::LogOff, Runs::remoteOnly());
}
