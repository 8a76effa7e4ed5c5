// Control bytes in text that goes into the log are written visibly, so that no argument or file
// name can cut the log (0x1A) or forge a stamped line (CR LF).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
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
#include "support/door_test_driver.h"
#include "support/short_lock_wait.h"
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

namespace {

// Another process, of anyone who may read the log, holding its lock until it goes out of scope:
// read access is all flock asks for.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    if (::pipe2(release, O_CLOEXEC) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      const char answer = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &answer, 1);
      ::close(release[1]);
      char byte;
      (void)!::read(release[0], &byte, 1);  // end of file: the test lets go
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char answer = 'n';
    holding = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
  }
  ~LockHolder() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool holding = false;

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

struct HeldRun {
  ExitCode code;
  std::string log;
  std::string said;  // on standard error
  std::chrono::steady_clock::duration took;
  std::string path;  // the log's
};

// A remote caller who logs on, at level 3, with the log held by another process all along or not.
HeldRun logOnWhile(bool held) {
  DoorFixture door;
  DoorTestDriver driver;
  door.writeMinimalDoor(3);
  door.write("vorantis.log", "old\r\n");
  door.fakeOs.at(1'500'000, [&driver] { driver.callerSends("\x1b[1;1R"); });
  door.fakeOs.at(5'000'000, [&driver] { driver.callerSends("\r"); });  // ends the rotation
  door.fakeOs.at(6'000'000, [&driver] { driver.callerSends("\r"); });  // logs on
  std::optional<LockHolder> holder;
  if (held) holder.emplace(door.directory() + "vorantis.log");
  EXPECT_TRUE(!held || holder->holding);
  testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  const ExitCode code = door.run({"1"});
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string said = testing::internal::GetCapturedStderr();
  return {code, door.log(), said, took, door.directory() + "vorantis.log"};
}

}  // namespace

// A lock held against the door is no reason to turn the caller away: the call waits for it, once,
// and ends as it would have, with the same lines in the log; standard error says what happened.
TEST(FaultLog, ALogHeldByAnotherProcessDelaysTheCallAndChangesNothingElse) {
  const ShortLockWait wait(100'000);
  const HeldRun clean = logOnWhile(false);
  const HeldRun held = logOnWhile(true);
  ASSERT_EQ(clean.code, ExitCode::LogOn);
  EXPECT_EQ(clean.said, "");
  EXPECT_EQ(held.code, clean.code);
  EXPECT_EQ(held.log, clean.log);
  EXPECT_EQ(held.log, "old\r\n\r\n" + DoorFixture::stamped("[VORANTIS 1.20] 1 ") +
                          DoorFixture::stamped("ANSI DETECTED") + DoorFixture::stamped("USER CHOOSES TO LOGON"));
  EXPECT_GE(held.took, std::chrono::milliseconds(100));
  // The first line waits the run's time; the others find the lock still held and wait no more.
  const std::string head = "vorantis: cannot lock the log " + held.path + ": ";
  const std::string tail = "; the line is appended without the lock\n";
  const std::string stillHeld = head + "still held by another process" + tail;
  EXPECT_EQ(held.said, head + "held by another process for over 100 ms" + tail + stillHeld + stillHeld + stillHeld);
}
