// fossil.cfg through the door's own parser. Every run reads it first of all (a read that fails
// ends even a local run); a remote run needs it, and a line that serves COM1.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "serial/fossil_config.h"
#include "toolkit/check_context.h"

namespace {
const char* const kFossil = "fossil.cfg";
constexpr int kCom1 = 0;

// Why a COM1 line cannot serve a caller; empty when it may. A serial device is looked at, never
// opened: opening a modem's port raises its lines.
std::string whyNoCaller(const std::optional<LinkSetting>& link) {
  if (!link) return "there is no COM1 line";
  switch (link->kind) {
    case LinkKind::Stdio:
      return "";
    case LinkKind::Tty: {
      struct stat info {};
      if (::stat(link->device.c_str(), &info) != 0)
        return "COM1's device " + link->device + " cannot be used: " + std::strerror(errno);
      if (!S_ISCHR(info.st_mode)) return "COM1's device " + link->device + " is not a terminal device";
      if (::access(link->device.c_str(), R_OK | W_OK) != 0)
        return "COM1's device " + link->device + " cannot be used: " + std::strerror(errno);
      return "";
    }
    case LinkKind::Socket:
      return "COM1 is the inherited socket " + std::to_string(link->descriptor) +
             ", so a run that is not started with a connected stream socket there finds no caller";
  }
  return "";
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
  const std::string why = whyNoCaller(com1);
  if (!why.empty()) {
    // A socket is handed over by whatever starts the door; the check cannot see it, so it is only
    // worth knowing.
    const bool socket = com1 && com1->kind == LinkKind::Socket;
    context.ends(kFossil, 0, socket ? Severity::Note : Severity::Warning,
                 why + (socket ? "" : ", so a remote run on COM1 finds no carrier at once") + " (NO CARRIER DETECTED)",
                 ExitCode::LogOff, Runs::remoteOnly());
  }
}
