// fossil.cfg through its parser: a valid file gives only absolute tty devices and descriptors of
// 0 or more; a bad one names a line of the file and a one-line fault without control bytes,
// since it goes to standard error as one line. The answer never depends on what follows the
// first bad line.
#include <string>

#include "fuzz_support.h"
#include "serial/fossil_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = bytesOf(data, size);
  ConfigFault fault;
  const auto config = parseFossilConfig(text, fault);
  if (config) {
    for (const auto& port : config->ports) {
      if (!port) continue;
      if (port->kind == LinkKind::Tty) require(!port->device.empty() && port->device[0] == '/', "absolute device");
      if (port->kind == LinkKind::Socket) require(port->descriptor >= 0, "a descriptor of 0 or more");
    }
    return 0;
  }
  std::size_t lines = 1;
  for (const char c : text) lines += c == '\n';
  require(fault.line >= 1 && static_cast<std::size_t>(fault.line) <= lines, "the fault names a line of the file");
  require(!fault.message.empty(), "the fault says what is wrong");
  for (const char c : fault.message) {
    const auto byte = static_cast<unsigned char>(c);
    require(byte >= 0x20 && byte != 0x7F, "a one-line fault without control bytes");
  }
  // Cut the text after the bad line: the same fault.
  std::size_t end = 0;
  for (int line = 0; line < fault.line && end != std::string_view::npos; ++line) {
    end = text.find('\n', end == 0 && line == 0 ? 0 : end + 1);
  }
  const std::string_view head = end == std::string_view::npos ? text : text.substr(0, end);
  ConfigFault again;
  require(!parseFossilConfig(head, again) && again.line == fault.line && again.message == fault.message,
          "the first bad line decides");
  return 0;
}
