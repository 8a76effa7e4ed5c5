// Files that are not what the door expects: a FIFO, a directory or a device where a screen, the
// configuration or the log should be counts as a file that cannot be opened (and the open never
// blocks); a fossil.cfg that cannot be read ends the run with its status and one line.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run/activity_log.h"
#include "support/door_fixture.h"
#include "support/fake_console_host.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

enum class Kind { Fifo, Directory, Device };

const char* nameOf(Kind kind) { return kind == Kind::Fifo ? "FIFO" : kind == Kind::Directory ? "directory" : "device"; }

// Puts something that is not a regular file at `name` in the door directory.
void plant(const DoorFixture& door, const std::string& name, Kind kind) {
  const fs::path path = door.dir.path() / name;
  fs::remove(path);
  switch (kind) {
    case Kind::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
      break;
    case Kind::Directory:
      fs::create_directory(path);
      break;
    case Kind::Device:
      fs::create_symlink("/dev/null", path);
      break;
  }
}

// The built door in a copy of the sample door directory, headless, with no caller and no keys.
struct BuiltDoor {
  BuiltDoor() {
    const fs::path built = VORANTIS_DOOR_DIR;
    fs::copy_file(built / "vorantis", dir.path() / "vorantis");
    fs::copy_file(built / "vorantis.cfg", dir.path() / "vorantis.cfg");
    fs::copy(built / "ansi", dir.path() / "ansi", fs::copy_options::recursive);
  }
  // Runs it; a door still running after 20 s is killed (status 124 or 137).
  int run(const std::string& arguments) const {
    const std::string command = "cd " + shellQuoted(dir.prefix()) + " && timeout -s KILL 20 ./vorantis " + arguments +
                                " </dev/null >stdout 2>stderr";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  TempDir dir;
};

}  // namespace

TEST(FaultFiles, AScreenThatIsNotARegularFileIsNotFound) {
  for (const Kind kind : {Kind::Directory, Kind::Device, Kind::Fifo}) {
    SCOPED_TRACE(nameOf(kind));
    DoorFixture door;
    door.writeMinimalDoor();
    plant(door, "ansi/vorantis.ans", kind);
    door.pressAt(500000, 'x');
    EXPECT_EQ(door.run(), ExitCode::FileNotFound);
    const std::string log = door.log();
    EXPECT_EQ(log.substr(log.rfind("\r\n", log.size() - 3) + 2),
              DoorFixture::stamped("FILENAME (" + door.directory() + "ansi/vorantis.ans) WAS NOT FOUND!"));
  }
}

TEST(FaultFiles, ALogThatIsNotARegularFileIsUnavailable) {
  for (const Kind kind : {Kind::Directory, Kind::Device, Kind::Fifo}) {
    SCOPED_TRACE(nameOf(kind));
    FakeConsoleHost host;
    DoorFixture door;
    door.writeMinimalDoor();
    plant(door, "vorantis.log", kind);
    EXPECT_EQ(door.run(), ExitCode::LogUnavailable);
    ASSERT_EQ(host.endingLines.size(), 1u);
    EXPECT_EQ(host.endingLines[0].rfind("vorantis: cannot open the log " + door.directory() + "vorantis.log: ", 0), 0u)
        << host.endingLines[0];
  }
}

// A file-size limit lets a write put in part of the line and then fail, as a full disk can.
TEST(FaultFiles, ALogWriteThatFailsPartWayLeavesOnlyWholeLines) {
  DoorFixture door;
  logEvent("FIRST");
  const std::string before = door.log();
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = before.size() + 10;
  const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  ExitCode code = ExitCode::LogOn;
  std::string line;
  try {
    logEvent("SECOND");
  } catch (const RunEnded& ended) {
    code = ended.code;
    line = ended.consoleLine;
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedHandler);
  EXPECT_EQ(code, ExitCode::WriteFailed);
  EXPECT_EQ(line, "vorantis: cannot write the log " + door.directory() + "vorantis.log: File too large");
  EXPECT_EQ(door.log(), before);
}

// The built door: a FIFO would block the open of the configuration, or of fossil.cfg, for good.
TEST(FaultFiles, AConfigurationOnAFifoCannotBeOpened) {
  struct Case {
    const char* file;
    const char* arguments;
    int status;
    std::string logged;
  };
  for (const Case& c : {Case{"vorantis.cfg", "0", 10, "FILENAME (%vorantis.cfg ) WAS NOT FOUND!\r\n"},
                        Case{"fossil.cfg", "1", 21, "FOSSIL NOT PRESENT\r\n"}}) {
    SCOPED_TRACE(c.file);
    BuiltDoor door;
    fs::remove(door.dir.path() / c.file);
    ASSERT_EQ(::mkfifo((door.dir.path() / c.file).c_str(), 0644), 0);
    EXPECT_EQ(door.run(c.arguments), c.status);
    std::string logged = c.logged;
    if (const auto at = logged.find('%'); at != std::string::npos) logged.replace(at, 1, door.dir.prefix());
    EXPECT_NE(door.dir.read("vorantis.log").find(logged), std::string::npos) << door.dir.read("vorantis.log");
  }
}

// The built door: fossil.cfg is read before the run begins, in local runs too.
TEST(FaultFiles, AFossilConfigThatFailsToReadEndsWithReadFailed) {
  for (const std::string arguments : {"", "1"}) {
    SCOPED_TRACE("arguments: " + arguments);
    BuiltDoor door;
    fs::create_symlink("/proc/self/mem", door.dir.path() / "fossil.cfg");  // open works, read gives EIO
    EXPECT_EQ(door.run(arguments), 3);
    EXPECT_EQ(door.dir.read("stderr"),
              "vorantis: cannot read " + door.dir.prefix() + "fossil.cfg: Input/output error\n");
    EXPECT_EQ(door.dir.read("vorantis.log"), "<missing>");
  }
}
