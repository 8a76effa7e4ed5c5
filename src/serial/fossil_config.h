#pragma once
// fossil.cfg: which link serves each COM port. Lines are `COMn = KIND ARGUMENTS [OPTIONS]`:
//
//   COM1 = stdio               the caller is on standard input and output
//   COM2 = tty /dev/ttyS1      a serial port (an absolute device path)
//   COM3 = socket 5            an inherited, connected stream socket (its descriptor number)
//
// followed by any of the options `telnet` (the link speaks the telnet protocol; never on a stdio
// link that is a terminal, which carries no telnet), `utf8` (the caller's terminal expects UTF-8)
// and `cp437` (it expects CP437), at most one of the last two. Without either, the encoding is
// chosen per call from the caller's terminal type (driver_factory.h). A `;` starts a comment that runs to the end of
// the line, blank lines are skipped, and names, kinds and options are case-insensitive (a device
// path is taken as written). Ports are COM1 to COM4, each given at most once.
#include <array>
#include <optional>
#include <string>
#include <string_view>

enum class LinkKind { Stdio, Tty, Socket };

struct LinkSetting {
  LinkKind kind = LinkKind::Stdio;
  std::string device;   // Tty: the device path
  int descriptor = -1;  // Socket: the inherited descriptor
  bool telnet = false;
  bool utf8 = false;
  bool cp437 = false;
};

struct FossilConfig {
  std::array<std::optional<LinkSetting>, 4> ports;  // COM1-COM4; empty: the port has no line
};

struct ConfigFault {
  int line = 0;         // 1-based
  std::string message;  // what is wrong, e.g. "unknown option \"binary\""
};

// Parses the whole text of a fossil.cfg. Fills `fault` and answers nullopt on the first bad line.
std::optional<FossilConfig> parseFossilConfig(std::string_view text, ConfigFault& fault);

// Reads `path`. nullopt without a message when there is no such file; nullopt with one line on
// standard error ("vorantis: PATH line N: FAULT") when the file is malformed.
std::optional<FossilConfig> readFossilConfig(const std::string& path);
