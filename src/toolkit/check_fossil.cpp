// fossil.cfg through the door's own parser. No file is no fault: the door then runs locally only.
#include "serial/fossil_config.h"
#include "toolkit/check_context.h"

void checkFossilConfig(CheckContext& context) {
  const char* const name = "fossil.cfg";
  const auto bytes = context.door.read(name);
  if (!bytes) return;
  ConfigFault fault;
  if (!parseFossilConfig(*bytes, fault)) {
    context.add(name, fault.line, Severity::Error,
                fault.message + ": a remote run ends with " + statusText(ExitCode::NoFossil) + " (FOSSIL NOT PRESENT)");
  }
}
