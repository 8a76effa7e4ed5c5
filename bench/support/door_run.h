// The built door (or any program) run by a benchmark in a throw-away door directory, on a real
// link to a caller's end held by the benchmark: a pseudo-terminal, a local socket pair or a
// loopback TCP connection. Every process started here is ended by the handle that owns it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// build-bench/door: the door directory the benchmark was built beside.
std::filesystem::path builtDoorDirectory();

// A copy of the built door directory with one theme and the given fossil.cfg, removed at the end.
class DoorCopy {
 public:
  explicit DoorCopy(const std::string& fossilCfg);
  ~DoorCopy();
  DoorCopy(const DoorCopy&) = delete;
  DoorCopy& operator=(const DoorCopy&) = delete;

  void writeFile(const std::string& relative, const std::string& bytes) const;
  std::string readFile(const std::string& relative) const;  // empty when missing
  std::filesystem::path program() const { return path / "vorantis"; }

  std::filesystem::path path;
};

enum class Link { Pty, LocalSocket, TcpSocket };
const char* linkName(Link link);

// Both ends of one link. `caller` is the benchmark's end; `far` is handed to the program (for a
// pseudo-terminal it is the board's own hold on the line, kept open for the run).
struct LinkEnds {
  LinkEnds() = default;
  LinkEnds(LinkEnds&& other) noexcept;
  LinkEnds& operator=(LinkEnds&& other) noexcept;
  ~LinkEnds();
  void closeFar();
  int caller = -1;
  int far = -1;
  std::string device;  // the pseudo-terminal's name
};
LinkEnds openLink(Link link);

// Where the program finds the link: on standard input and output, or as descriptor 3 (standard
// input and output then /dev/null).
enum class Placement { Stdio, Fd3 };

// A started program; killed (SIGKILL) and reaped on destruction unless it was waited for.
class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  Child& operator=(Child&& other) noexcept;
  ~Child();
  pid_t pid() const { return pid_; }
  // Waits for the end; the exit status, or 128 + the signal, or -1 after `ms` (then it is killed).
  int wait(int ms = 30000);

 private:
  pid_t pid_ = -1;
};

Child spawn(const std::vector<std::string>& argv, const LinkEnds& link, Placement placement,
            const std::filesystem::path& errors);

// The door on `link`, with its standard error in the door directory's stderr.txt.
Child startDoor(const DoorCopy& door, const LinkEnds& link, Placement placement);

// fossil.cfg for COM1 on a link placed so.
std::string fossilFor(Placement placement, const std::string& options = "");
Placement doorPlacement(Link link);  // a pseudo-terminal on stdio, a socket as descriptor 3

}  // namespace bench
