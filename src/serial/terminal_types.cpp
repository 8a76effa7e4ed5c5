#include "serial/terminal_types.h"

#include <strings.h>

namespace {

// Each name as given, and every name that starts with it followed by '-' or anything else the
// prefix allows (a '*' in the header's table).
struct Rule {
  std::string_view name;
  bool prefix;
};

constexpr Rule kUtf8Terminals[] = {
    {"xterm", true},   {"screen", true},  {"tmux", true},    {"rxvt-unicode", true}, {"urxvt", true},
    {"alacritty", true}, {"foot", true},  {"kitty", true},   {"wezterm", true},      {"vte", true},
    {"gnome", true},   {"konsole", true}, {"putty", true},   {"st", false},          {"st-", true},
    {"linux", true},
};

bool startsWith(std::string_view name, std::string_view start) {
  return name.size() >= start.size() && ::strncasecmp(name.data(), start.data(), start.size()) == 0;
}

}  // namespace

bool terminalTypeWantsUtf8(std::string_view name) {
  for (const Rule& rule : kUtf8Terminals) {
    if (rule.prefix ? startsWith(name, rule.name) : (name.size() == rule.name.size() && startsWith(name, rule.name)))
      return true;
  }
  return false;
}
