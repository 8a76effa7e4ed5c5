// Control bytes in text that goes into the log are written visibly, so that no argument or file
// name can cut the log (0x1A) or forge a stamped line (CR LF).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "common/exit_code.h"
#include "platform/os_services.h"
#include "platform/signals.h"
#include "run/activity_log.h"
#include "support/door_fixture.h"
#include "support/temp_dir.h"

TEST(FaultLog, ControlBytesAreEscapedAndCp437StaysAsItIs) {
  DoorFixture door;
  logEvent(
      "A\x1a"
      "B\r\n03/12/1996 09:05:07 \xFE FORGED\x7f\x01\x1f\xb3\xfe");
  logEvent(std::string("NUL\0END", 7));
  EXPECT_EQ(door.log(), DoorFixture::stamped("A^ZB^M^J03/12/1996 09:05:07 \xFE FORGED^?^A^_\xb3\xfe") +
                            DoorFixture::stamped("NUL^@END"));
}

TEST(FaultLog, ArgumentsAreEscapedInTheBannerAndThePortLine) {
  DoorFixture door;
  door.writeMinimalDoor();
  EXPECT_EQ(door.run({"1\x1a\r\nX"}), ExitCode::BadPort);
  EXPECT_EQ(door.log(), "\r\n" + DoorFixture::stamped("[VORANTIS 1.20] 1^Z^M^JX ") +
                            DoorFixture::stamped("PARAMTER (1^Z^M^JX) IS NOT A VALID PORT"));
}

TEST(FaultLog, TheCutAt255AppliesToTheLineAsWritten) {
  DoorFixture door;
  logEvent(std::string(200, '\r'));  // 400 bytes once escaped
  const std::string log = door.log();
  ASSERT_EQ(log.size(), 257u);
  std::string escaped;
  for (int i = 0; i < 200; ++i) escaped += "^M";
  EXPECT_EQ(log.substr(22, 233), escaped.substr(0, 233));
  EXPECT_EQ(log.substr(255), "\r\n");
}

TEST(FaultLog, AFileNameIsEscaped) {
  DoorFixture door;
  const std::filesystem::path odd = door.dir.path() / "door\x1a\r\n";
  std::filesystem::create_directory(odd);
  door.fakeOs.program = odd.string() + "/vorantis";
  EXPECT_EQ(door.run(), ExitCode::FileNotFound);  // no vorantis.cfg there
  const std::string log = door.dir.read("door\x1a\r\n/vorantis.log");
  EXPECT_EQ(log, DoorFixture::stamped("FILENAME (" + door.directory() + "door^Z^M^J/vorantis.cfg ) WAS NOT FOUND!"));
}

// The log opened and locked the way another node's door holds it; -1 when that fails.
int lockedByAnotherNode(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A node stuck while it holds the shared log's lock must not hold a door that is told to stop:
// the append gives up, writes nothing, and the run ends as at Ctrl-Break.
TEST(FaultLog, AStopEndsTheWaitForALockHeldByAnotherNode) {
  TempDir dir;
  dir.write("vorantis.log", "old\r\n");
  const std::string path = dir.prefix() + "vorantis.log";
  const int other = lockedByAnotherNode(path);
  ASSERT_GE(other, 0);
  std::thread stop([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    requestBreak();
  });
  std::optional<RunEnded> ended;
  try {
    hostOsServices().appendToLog(path, "new\r\n");
  } catch (const RunEnded& e) {
    ended = e;
  }
  stop.join();
  ::close(other);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->code, ExitCode::Break);
  EXPECT_EQ(ended->consoleLine, "^C");
  EXPECT_FALSE(breakRequested());
  EXPECT_EQ(dir.read("vorantis.log"), "old\r\n");
}

// Once the other node lets go, the line is appended as usual.
TEST(FaultLog, TheAppendWaitsForTheOtherNodesLock) {
  TempDir dir;
  dir.write("vorantis.log", "old\r\n");
  const std::string path = dir.prefix() + "vorantis.log";
  const int other = lockedByAnotherNode(path);
  ASSERT_GE(other, 0);
  std::thread release([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ::close(other);
  });
  hostOsServices().appendToLog(path, "new\r\n");
  release.join();
  EXPECT_EQ(dir.read("vorantis.log"), "old\r\nnew\r\n");
}
