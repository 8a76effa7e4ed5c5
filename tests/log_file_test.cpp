// The log on the host: what its name may lead to (a link that someone else could have planted
// is never written through), the question the checker asks about it, told by the door's own
// append, and the wait for another node's lock, which is a blocking lock that a release, a stop
// or the limit ends, and which never costs a line.
#include "platform/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "common/exit_code.h"
#include "platform/signals.h"
#include "support/door_fixture.h"
#include "support/fake_console_host.h"
#include "support/proc_locks.h"
#include "support/short_lock_wait.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOtherUser = 65534;

std::optional<RunEnded> append(const std::string& path) {
  try {
    appendLogLine(path, "new\r\n");
  } catch (const RunEnded& ended) {
    return ended;
  }
  return std::nullopt;
}

void giveTo(const fs::path& path, uid_t owner) { ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path; }

struct LinkCase {
  const char* name;
  bool needsRoot;  // gives a file or a link to another user
  // Lays out the door directory and the place elsewhere; answers the log's name in the door.
  std::function<std::string(const fs::path& door, const fs::path& elsewhere)> setUp;
  const char* reason;  // in the refusal; nullptr when the line is appended
  const char* target;  // relative to elsewhere: the file the link names, and what it holds after
  const char* holds;
};

const LinkCase kLinkCases[] = {
    {"a link planted by another user to root's file", true,
     [](const fs::path& door, const fs::path& elsewhere) {
       std::ofstream(elsewhere / "passwd") << "root:x:0:0\x1a tail";
       fs::create_symlink(elsewhere / "passwd", door / "vorantis.log");
       giveTo(door / "vorantis.log", kOtherUser);
       return "vorantis.log";
     },
     "a symbolic link owned by uid 65534 to a file owned by uid 0", "passwd", "root:x:0:0\x1a tail"},
    {"the same, named in upper case", true,
     [](const fs::path& door, const fs::path& elsewhere) {
       std::ofstream(elsewhere / "passwd") << "root:x:0:0";
       fs::create_symlink(elsewhere / "passwd", door / "VORANTIS.LOG");
       giveTo(door / "VORANTIS.LOG", kOtherUser);
       return "VORANTIS.LOG";
     },
     "owned by uid 65534 to a file owned by uid 0", "passwd", "root:x:0:0"},
    {"a dangling link", false,
     [](const fs::path& door, const fs::path& elsewhere) {
       fs::create_symlink(elsewhere / "made.log", door / "vorantis.log");
       return "vorantis.log";
     },
     "a symbolic link to nothing", "made.log", "<missing>"},
    {"a dangling link whose target holds control bytes, shown as carets", false,
     [](const fs::path& door, const fs::path& elsewhere) {
       fs::create_symlink(elsewhere / "made\x1b[2J\r\n.log", door / "vorantis.log");
       return "vorantis.log";
     },
     "made^[[2J^M^J.log); no log is created", "made\x1b[2J\r\n.log", "<missing>"},
    {"a link to a directory", false,
     [](const fs::path& door, const fs::path& elsewhere) {
       fs::create_directory(elsewhere / "dir");
       fs::create_symlink(elsewhere / "dir", door / "vorantis.log");
       return "vorantis.log";
     },
     "a symbolic link to something that is not a regular file", "", ""},
    {"a link to a FIFO", false,
     [](const fs::path& door, const fs::path& elsewhere) {
       ::mkfifo((elsewhere / "fifo").c_str(), 0666);
       fs::create_symlink(elsewhere / "fifo", door / "vorantis.log");
       return "vorantis.log";
     },
     "a symbolic link to something that is not a regular file", "", ""},
    {"a link to a link", false,
     [](const fs::path& door, const fs::path& elsewhere) {
       std::ofstream(elsewhere / "shared.log") << "old\r\n";
       fs::create_symlink(elsewhere / "shared.log", elsewhere / "hop");
       fs::create_symlink(elsewhere / "hop", door / "vorantis.log");
       return "vorantis.log";
     },
     "a symbolic link to another link", "shared.log", "old\r\n"},
    {"a sysop's shared log", false,
     [](const fs::path& door, const fs::path& elsewhere) {
       std::ofstream(elsewhere / "shared.log") << "old\r\n";
       fs::create_symlink(elsewhere / "shared.log", door / "vorantis.log");
       return "vorantis.log";
     },
     nullptr, "shared.log", "old\r\nnew\r\n"},
    {"a shared log whose link and file are another user's", true,
     [](const fs::path& door, const fs::path& elsewhere) {
       std::ofstream(elsewhere / "shared.log") << "old\r\n";
       giveTo(elsewhere / "shared.log", kOtherUser);
       fs::create_symlink(elsewhere / "shared.log", door / "vorantis.log");
       giveTo(door / "vorantis.log", kOtherUser);
       return "vorantis.log";
     },
     nullptr, "shared.log", "old\r\nnew\r\n"},
    {"a relative link, taken from the link's directory", false,
     [](const fs::path& door, const fs::path&) {
       fs::create_directory(door / "logs");
       std::ofstream(door / "logs" / "node1.log") << "old\r\n";
       fs::create_symlink("logs/node1.log", door / "vorantis.log");
       return "vorantis.log";
     },
     nullptr, "", ""},
    {"no log yet", false, [](const fs::path&, const fs::path&) { return "vorantis.log"; }, nullptr, "", ""},
};

}  // namespace

// The door's append is the oracle for the checker's question: the two agree on every case, and
// a refusal is the run's one line.
TEST(LogFile, ALinkIsFollowedOnlyToItsOwnersRegularFile) {
  for (const LinkCase& c : kLinkCases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) {
      std::cout << "skipped without root: " << c.name << '\n';
      continue;
    }
    TempDir door;
    TempDir elsewhere;
    const std::string name = c.setUp(door.path(), elsewhere.path());
    const std::string path = door.prefix() + "vorantis.log";
    const bool existed = fs::exists(fs::symlink_status(door.path() / name));

    const std::string problem = logOpenProblem(path);
    EXPECT_EQ(fs::exists(fs::symlink_status(door.path() / name)), existed);  // the question created nothing
    const std::optional<RunEnded> ended = append(path);

    if (c.reason == nullptr) {
      EXPECT_EQ(problem, "");
      EXPECT_FALSE(ended.has_value()) << ended->consoleLine;
    } else {
      ASSERT_TRUE(ended.has_value());
      EXPECT_EQ(ended->code, ExitCode::LogUnavailable);
      EXPECT_EQ(ended->consoleLine, "vorantis: " + problem);
      EXPECT_EQ(problem.rfind("cannot open the log " + door.prefix() + name + ": ", 0), 0u) << problem;
      EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    }
    if (*c.target != '\0') {
      EXPECT_EQ(elsewhere.read(c.target), c.holds);
    }
    if (c.reason == nullptr) {
      const std::string log = door.read("vorantis.log");
      EXPECT_EQ(log.substr(log.size() - 5), "new\r\n");
    }
  }
}

TEST(LogFile, TheQuestionNamesALogThatCannotBeCreated) {
  const std::string problem = logOpenProblem("/nonexistent-dir/vorantis.log");
  EXPECT_EQ(problem, "cannot open the log /nonexistent-dir/vorantis.log: No such file or directory");
  const std::optional<RunEnded> ended = append("/nonexistent-dir/vorantis.log");
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->consoleLine, "vorantis: " + problem);
}

// The whole run: a planted link ends it with 2 and one console line, and logs nothing anywhere.
TEST(LogFile, APlantedLinkEndsTheRunAsALogThatCannotBeOpened) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the link to another user";
  FakeConsoleHost host;
  DoorFixture door;
  TempDir elsewhere;
  door.writeMinimalDoor();
  elsewhere.write("victim", "keep");
  fs::create_symlink(elsewhere.path() / "victim", door.dir.path() / "vorantis.log");
  giveTo(door.dir.path() / "vorantis.log", kOtherUser);
  EXPECT_EQ(door.run(), ExitCode::LogUnavailable);
  ASSERT_EQ(host.endingLines.size(), 1u);
  EXPECT_NE(host.endingLines[0].find("owned by uid 65534 to a file owned by uid 0"), std::string::npos);
  EXPECT_EQ(elsewhere.read("victim"), "keep");
}

namespace {

// A log held by another node: its own open and lock, as that node's door holds it.
struct LockedLog {
  LockedLog() {
    dir.write("vorantis.log", "old\r\n");
    fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0) inode = info.st_ino;
    locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0 && blockedLockWaiters(inode) >= 0;
  }
  ~LockedLog() { release(); }
  void release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  TempDir dir;
  std::string path = dir.prefix() + "vorantis.log";
  int fd = -1;
  ino_t inode = 0;
  bool locked = false;
};

}  // namespace

// The waiting door is queued in the kernel's lock (no pause between tries: a pause loop never
// shows there), and its line goes in right after the holder's once the holder lets go.
TEST(LogFile, TheLockGivenUpByAnotherNodeWakesTheWaitingAppend) {
  LockedLog log;
  if (!log.locked) GTEST_SKIP() << "no /proc/locks to see the waiter in";
  bool sawWaiter = false;
  std::thread holder([&] {
    sawWaiter = aWaiterBlocks(log.inode);
    (void)!::write(log.fd, "holder\r\n", 8);
    log.release();
  });
  const std::optional<RunEnded> ended = append(log.path);
  holder.join();
  EXPECT_TRUE(sawWaiter);
  EXPECT_FALSE(ended.has_value());
  EXPECT_EQ(log.dir.read("vorantis.log"), "old\r\nholder\r\nnew\r\n");
}

// Whoever can open the log can take its lock: a lock not had in time costs the run its wait, once,
// and nothing else. The line goes in as always and standard error says so; once the run has
// waited its time, it takes the lock only when it is free at once; once free, as ever.
TEST(LogFile, ALockHeldPastTheLimitDelaysTheLineOnceAndLosesNothing) {
  LockedLog log;
  ASSERT_TRUE(log.fd >= 0);
  const ShortLockWait wait(100'000);
  const std::string head = "vorantis: cannot lock the log " + log.path + ": ";
  const std::string tail = "; the line is appended without the lock\n";
  struct Step {
    bool released;     // the holder has let go by then
    const char* says;  // on standard error, after `head`; "" for nothing
  };
  const Step steps[] = {
      {false, "held by another process for over 100 ms"},
      {false, "still held by another process"},
      {true, ""},
  };
  std::string expected = "old\r\n";
  for (const Step& step : steps) {
    SCOPED_TRACE(step.says);
    if (step.released) log.release();
    testing::internal::CaptureStderr();
    const std::optional<RunEnded> ended = append(log.path);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ended.has_value()) << ended->consoleLine;
    EXPECT_EQ(said, *step.says == '\0' ? "" : head + step.says + tail);
    expected += "new\r\n";
    EXPECT_EQ(log.dir.read("vorantis.log"), expected);
  }
}

// A new log is its owner's and group's alone: anyone else who could open it could take its lock.
TEST(LogFile, ANewLogIsMadeForItsOwnerAndGroupOnly) {
  TempDir dir;
  const mode_t before = ::umask(022);
  const std::optional<RunEnded> ended = append(dir.prefix() + "vorantis.log");
  ::umask(before);
  ASSERT_FALSE(ended.has_value());
  struct stat info {};
  ASSERT_EQ(::stat((dir.path() / "vorantis.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// The signals as the door takes them (SIGTERM, Ctrl-C, a local SIGHUP: each restarts a plain
// blocking call), sent while the door is blocked in the lock: it ends at once, as at Ctrl-Break,
// and writes nothing.
TEST(LogFile, AStopSignalledDuringTheWaitEndsTheRunWith255) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    LockedLog log;
    if (!log.locked) GTEST_SKIP() << "no /proc/locks to see the waiter in";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(log.fd);  // the holder's lock stays the parent's alone
      installSignalHandlers();
      setRemoteRun(false);  // a SIGHUP in a remote run is the caller's hang-up, not a stop
      resetLogLockWait(60'000'000);
      const std::optional<RunEnded> ended = append(log.path);
      ::_exit(ended ? static_cast<int>(ended->code) & 0xff : 0);
    }
    const bool blocked = aWaiterBlocks(log.inode);
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(blocked);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(ExitCode::Break));
    EXPECT_EQ(log.dir.read("vorantis.log"), "old\r\n");
  }
}

// The classic race: a stop that comes after the last look and before the call blocks in the
// kernel still ends the wait (within a millisecond, long before the limit).
TEST(LogFile, AStopJustBeforeTheBlockingCallIsNotLost) {
  LockedLog log;
  ASSERT_TRUE(log.fd >= 0);
  const int waiter = ::open(log.path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(waiter, 0);
  bool first = true;
  const StoppableCall end = callUntilStop(
      [&] {
        if (first) requestBreak();
        first = false;
        return ::flock(waiter, LOCK_EX);
      },
      600'000'000);
  ::close(waiter);
  EXPECT_EQ(end, StoppableCall::Stopped);
  EXPECT_TRUE(takeBreakRequest());
}
