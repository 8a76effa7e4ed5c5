/*
 * Stands in for a serial line: bytes the door writes pass through a LinkDriver and its COM1 port
 * into a channel that hands them to a CallerEnd. Constructing a CallerLine installs that driver
 * and marks the shared DoorState as remote, and destroying it puts both back, so two lines must
 * not be alive at once. The link's telnet and encoding options come from the CallerEnd's kind,
 * which callerLineKind can work out from fossil.cfg.
 */
#include "toolkit/caller_line.h"

#include "run/door_state.h"
#include "serial/fossil.h"
#include "serial/fossil_config.h"
#include "serial/link_driver.h"
#include "platform/os_services.h"

namespace {

// The far end of the line is the caller's client, reached at once: it takes every byte, says
// nothing, and never hangs up.
class CallerChannel final : public LinkChannel {
 public:
  explicit CallerChannel(CallerEnd& end) : end_(end) {}
  bool open(std::string&) override { return true; }
  void release() override {}
  IoResult read(std::uint8_t*, std::size_t) override { return {}; }
  // Reports the full count as written, so there is never a remainder to send again.
  IoResult write(const std::uint8_t* bytes, std::size_t count) override {
    end_.receive(bytes, count);
    return {count, false};
  }
  std::optional<bool> modemCarrier() override { return std::nullopt; }
  bool kernelOutputDrained() override { return true; }
  bool lowerDtr() override { return false; }
  void raiseDtr() override {}
  void discardKernelOutput() override {}
  void discardKernelInput() override {}
  DrainWake drainWake() override { return {}; }
  void watch(DescriptorWatcher*, bool, bool) override {}

 private:
  // Held by reference, so the CallerEnd has to outlive the line.
  CallerEnd& end_;
};

constexpr std::uint16_t kCom1 = 0;

}  // namespace

CallerLineKind callerLineKind(const std::string& directory) {
  // "door" and "door/" both give "door/fossil.cfg"; an empty directory gives the bare file name.
  const std::string slash = directory.empty() || directory.back() == '/' ? "" : "/";
  const auto file = hostOsServices().openForReading(directory + slash + "fossil.cfg");
  if (!file) return {};
  std::string text;
  // The byte stays an int until it is tested, so 0xFF (255) is data and only a negative value ends
  // the loop.
  for (int byte = file->get(); byte >= 0; byte = file->get()) text += static_cast<char>(byte);
  file->close();
  ConfigFault fault;
  const auto config = parseFossilConfig(text, fault);
  if (!config) return {};
  // Slots are tried in index order, so COM1 decides when it is set and later ports are not looked
  // at.
  for (const auto& port : config->ports) {
    if (!port) continue;
    if (port->utf8 || port->cp437) return {port->telnet, port->utf8};
    // The door asks a telnet client its terminal type, and reads $TERM where stdio is a terminal:
    // xterm-style terminals name themselves xterm and get UTF-8. Elsewhere nothing is said: CP437.
    const bool named = port->telnet || port->kind == LinkKind::Stdio;
    // With no encoding named, a telnet port gives {true, true, true}, while a port that is neither
    // telnet nor stdio gives {false, false, true}.
    return {port->telnet, named, true};
  }
  return {};
}

std::string describe(CallerLineKind kind) {
  return std::string(kind.telnet ? "a telnet line" : "a raw line") + (kind.utf8 ? " in UTF-8" : " in CP437") +
         (kind.byName ? " (fossil.cfg names no encoding: the one the door chooses for a terminal that names itself "
                        "xterm)"
                      : " (as fossil.cfg names it)");
}

class CallerLine::Driver {
 public:
  explicit Driver(CallerEnd& end) {
    std::array<std::unique_ptr<LinkPort>, 4> ports;
    const CallerLineKind kind = end.kind();
    ports[kCom1] = std::make_unique<LinkPort>(std::make_unique<CallerChannel>(end),
                                              LinkOptions{kind.telnet, kind.utf8}, "COM1");
    driver = std::make_unique<LinkDriver>(std::move(ports));
  }
  std::unique_ptr<LinkDriver> driver;
};

CallerLine::CallerLine(CallerEnd& end) : driver_(std::make_unique<Driver>(end)) {
  // The driver goes in before fossilInit, so that the call has this line to work on.
  installFossilDriver(driver_->driver.get());
  DoorState& state = doorState();
  state.localMode = false;
  state.port = kCom1;
  fossilInit(kCom1);
}

CallerLine::~CallerLine() {
  DoorState& state = doorState();
  state.localMode = true;
  state.port = 0;
  // Members are destroyed after this body, so the driver is uninstalled while it still exists.
  installFossilDriver(nullptr);
}

void CallerLine::drain() { waitOutputDrained(kCom1); }
