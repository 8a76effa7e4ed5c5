#pragma once
// A door directory for run-flow tests: a temporary directory laid out like the door's own
// (vorantis.cfg, ansi/...), FakeOs with the program path inside it, a blank console and a fresh
// DoorState. Scenarios write the files they need, schedule keys on the fake clock, run the door
// and read back the log and the screen.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/exit_code.h"
#include "support/fake_os.h"
#include "support/temp_dir.h"

class DoorFixture {
 public:
  DoorFixture();
  ~DoorFixture();

  // The program directory as the door names it (trailing '/').
  std::string directory() const { return dir.prefix(); }
  // Writes or removes a file relative to the door directory.
  void write(const std::string& name, std::string_view bytes) const { dir.write(name, bytes); }
  void remove(const std::string& name) const;

  // A small door with known contents: configuration (6, 17, yes, `logLevel`), theme 1 with one
  // prompt line, the notice, both overlays and the goodbye screen. Texts are plain, so that the
  // screen shows them as written.
  void writeMinimalDoor(int logLevel = 3) const;
  // The sample door directory of this repository (door/), as the build lays it out.
  void copySampleDoor() const;
  // vorantis.cfg from four value lines.
  void writeConfig(std::string_view column, std::string_view row, std::string_view ansiCheck,
                   std::string_view level) const;

  // Keys at given moments of the fake clock (microseconds from the start).
  void pressAt(std::uint64_t micros, std::uint8_t key);
  void pressExtendedAt(std::uint64_t micros, std::uint8_t scanCode);
  void breakAt(std::uint64_t micros);

  // Runs the door with these arguments (without the program name).
  ExitCode run(const std::vector<std::string>& arguments = {});

  // The whole log, or "<missing>".
  std::string log() const { return dir.read("vorantis.log"); }
  // One stamped log line as the fake clock writes it (FakeOs's default date and time), CR LF.
  static std::string stamped(std::string_view message);
  // Row `row` (1-25) of the console as text, trailing blanks removed.
  static std::string screenRow(int row);
  // All 25 rows, joined with '\n'.
  static std::string screenText();

  TempDir dir;
  FakeOs fakeOs;
};
