/*
 * Turns configuration text into per-port link settings, stopping at the first faulty line. The
 * file reader loads everything into one string and hands it to the parser, which numbers the
 * lines, strips comments and blanks, and passes what remains to parseLine. Names and words stay
 * views into that text, so it must outlive the parse; only the device path is copied. A port's
 * slot is filled only once its whole line has proved valid.
 */
#include "serial/fossil_config.h"

#include <strings.h>

#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/os_services.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    // Trimming on each pass means a non-empty rest starts with a word, so no stored word is empty
    // and the loop always advances.
    s = trim(s);
    if (s.empty()) return out;
    std::size_t end = 0;
    while (end < s.size() && !isBlank(s[end])) ++end;
    out.push_back(s.substr(0, end));
    s.remove_prefix(end);
  }
}

// A word of the file, quoted for the one-line message; control bytes never reach the log raw.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  // The cast matters where char is signed: a byte such as 0xC3 would be negative and be masked as
  // a control byte.
  for (const char c : s) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return out + "\"";
}

// One non-blank, non-comment line; the fault text when it is not a valid port line.
std::optional<std::string> parseLine(std::string_view line, FossilConfig& config) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return "expected COMn = KIND";
  const std::string_view name = trim(line.substr(0, equals));
  int port = -1;
  // The size test comes first so that name[3] exists; "com3" gives index 2.
  if (name.size() == 4 && sameName(name.substr(0, 3), "COM") && name[3] >= '1' && name[3] <= '4') port = name[3] - '1';
  if (port < 0) return "unknown port " + quoted(name) + " (COM1 to COM4)";
  if (config.ports[port]) return std::string(name) + " is given twice";

  const std::vector<std::string_view> w = words(line.substr(equals + 1));
  if (w.empty()) return "no link kind after " + std::string(name) + " =";
  LinkSetting link;
  // Index of the first word not yet consumed: 1 after stdio, 2 after a kind with an argument. The
  // rest must be options, so "stdio 5" fails as an unknown option.
  std::size_t next = 1;
  if (sameName(w[0], "stdio")) {
    link.kind = LinkKind::Stdio;
  } else if (sameName(w[0], "tty")) {
    link.kind = LinkKind::Tty;
    if (w.size() < 2) return "tty needs a device";
    if (w[1].front() != '/') return "the tty device must be an absolute path, not " + quoted(w[1]);
    link.device = std::string(w[1]);
    next = 2;
  } else if (sameName(w[0], "socket")) {
    link.kind = LinkKind::Socket;
    if (w.size() < 2) return "socket needs a descriptor number";
    const char* first = w[1].data();
    const char* last = first + w[1].size();
    const auto [end, error] = std::from_chars(first, last, link.descriptor);
    // from_chars stops at the first non-digit, so "5x" leaves end before last; "-1" parses but is
    // refused as negative.
    if (error != std::errc() || end != last || link.descriptor < 0) return "bad socket descriptor " + quoted(w[1]);
    next = 2;
  } else {
    return "unknown link kind " + quoted(w[0]) + " (stdio, tty or socket)";
  }
  for (; next < w.size(); ++next) {
    if (sameName(w[next], "telnet"))
      link.telnet = true;
    else if (sameName(w[next], "utf8"))
      link.utf8 = true;
    else if (sameName(w[next], "cp437"))
      link.cp437 = true;
    else
      return "unknown option " + quoted(w[next]) + " (telnet, utf8 or cp437)";
  }
  if (link.utf8 && link.cp437) return "utf8 and cp437 cannot both be given";
  config.ports[port] = std::move(link);
  return std::nullopt;
}

}  // namespace

std::optional<FossilConfig> parseFossilConfig(std::string_view text, ConfigFault& fault) {
  FossilConfig config;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline needs its own case: npos + 1 wraps to 0, which would remove
    // nothing and loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    line = trim(line.substr(0, line.find(';')));
    if (line.empty()) continue;
    if (line.find('\0') != std::string_view::npos) {
      fault = {number, "a NUL byte in the line"};
      return std::nullopt;
    }
    if (auto message = parseLine(line, config)) {
      fault = {number, std::move(*message)};
      return std::nullopt;
    }
  }
  return config;
}

std::optional<FossilConfig> readFossilConfig(const std::string& path) {
  const auto file = os().openForReading(path);
  // An empty file, unlike an absent one, yields a configuration with no ports.
  if (!file) return std::nullopt;
  std::string text;
  for (int byte = file->get(); byte >= 0; byte = file->get()) text += static_cast<char>(byte);
  file->close();
  ConfigFault fault;
  auto config = parseFossilConfig(text, fault);
  if (!config) std::fprintf(stderr, "vorantis: %s line %d: %s\n", path.c_str(), fault.line, fault.message.c_str());
  return config;
}
