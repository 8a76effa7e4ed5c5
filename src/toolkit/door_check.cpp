#include "toolkit/door_check.h"

#include "common/exit_code.h"
#include "toolkit/check_context.h"

std::string quotedText(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < 40; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
  }
  return out + (text.size() > 40 ? "...\"" : "\"");
}

std::vector<Finding> checkDoor(const std::string& directory) {
  DoorSandbox door(directory);
  CheckContext context{door, {}};
  using Check = void (*)(CheckContext&);
  for (const Check check : {checkNames, checkConfig, checkFossilConfig, checkThemes, checkScreens}) {
    try {
      check(context);
    } catch (const RunEnded& ended) {
      // A read that fails ends a run too; it is the one thing a check cannot look past.
      context.findings.push_back(
          {".", 0, Severity::Error, ended.consoleLine + ": the door ends with " + statusText(ended.code)});
    }
  }
  return context.findings;
}
