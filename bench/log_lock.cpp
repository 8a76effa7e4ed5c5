// The shared log's lock under a crowd: 1,000 appender processes, released at the same moment,
// each append one line to one log the way the door does (the lock, the look for an end-of-file
// mark, the write, the close that lets go). Each records when it asked for the lock, got it and
// let it go. The door's wait (lockLogFile: blocked in the lock until it is free) against, in the
// same run, the wait it replaced: tries without blocking, with pauses of 1 to 64 ms between them.
// Goal: no appender waits longer than the lock is held in all, and the lock never lies free while
// an appender waits (beyond the kernel's hand-over). Figures are the median of five rounds each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/log_file.h"
#include "support/figures.h"

namespace {

constexpr int kAppenders = 1000;
constexpr char kLine[] = "12/25/2026 12:00:00 \xFE USER CHOOSES TO LOGON\r\n";
constexpr std::size_t kLineBytes = sizeof kLine - 1;

enum class Wait { Blocking, PauseLoop };

struct Record {
  std::int64_t asked;
  std::int64_t got;
  std::int64_t released;
  std::int64_t cpuNanos;  // the appender's own CPU time from asking to letting go
};

std::int64_t cpuNanos() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::int64_t nowNanos() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The wait the door had before: try, and after a failed try pause for longer each time.
void pauseLoop(int fd) {
  for (long pause = 1000; ::flock(fd, LOCK_EX | LOCK_NB) != 0;) {
    if (errno != EWOULDBLOCK && errno != EINTR) std::_Exit(3);
    ::usleep(static_cast<useconds_t>(pause));
    pause = std::min(pause * 2, 64000L);
  }
}

// One appender: open, wait at the gate, then lock, look at the tail, write, close.
[[noreturn]] void appender(const std::string& path, Wait wait, int gate, int ready, Record* record) {
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0) std::_Exit(2);
  (void)!::write(ready, "r", 1);
  char byte;
  (void)!::read(gate, &byte, 1);  // end of file: the gate is open
  const std::int64_t cpuBefore = cpuNanos();
  record->asked = nowNanos();
  if (wait == Wait::Blocking) {
    // Not had within the door's limit, the line would go in without it: no figure of a lock then.
    if (!lockLogFile(fd, path)) std::_Exit(5);
  } else {
    pauseLoop(fd);
  }
  record->got = nowNanos();
  struct stat info {};
  char tail[128];
  ::fstat(fd, &info);
  (void)!::pread(fd, tail, sizeof tail, info.st_size > 128 ? info.st_size - 128 : 0);
  if (::write(fd, kLine, kLineBytes) != static_cast<ssize_t>(kLineBytes)) std::_Exit(4);
  // Taken before the close that lets go: the close wakes the next waiter, which may run before
  // this process reads the clock again, and the hand-over then counts as the lock lying free.
  record->released = nowNanos();
  ::close(fd);
  record->cpuNanos = cpuNanos() - cpuBefore;
  std::_Exit(0);
}

struct Figures {
  double longestWaitMs = 0;
  double heldInAllMs = 0;      // the sum of every appender's hold
  double freeWhileWaitMs = 0;  // the lock free while an appender waited
  double longestHoldUs = 0;
  double handOverP50Us = 0;  // from one release to the next acquisition, median
  double handOverP99Us = 0;
  double wakeupsEach = 0;  // context switches an appender went through, on average
  double cpuEachUs = 0;    // CPU time of an append, from asking to letting go, on average
  bool whole = false;      // every appender ended well and the log holds every line
};

rusage childrenUsage() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return usage;
}

Figures crowd(Wait wait) {
  char pattern[] = "/tmp/vorantis-log-lock-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string path = dir + "/vorantis.log";
  ::close(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  auto* records = static_cast<Record*>(
      ::mmap(nullptr, sizeof(Record) * kAppenders, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  int gate[2];
  int ready[2];
  if (records == MAP_FAILED || ::pipe(gate) != 0 || ::pipe(ready) != 0) std::abort();
  const rusage usageBefore = childrenUsage();
  std::vector<pid_t> children;
  for (int i = 0; i < kAppenders; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(gate[1]);
      appender(path, wait, gate[0], ready[1], &records[i]);
    }
    if (child < 0) break;
    children.push_back(child);
  }
  ::close(gate[0]);
  ::close(ready[1]);
  char byte;
  for (std::size_t seen = 0; seen < children.size() && ::read(ready[0], &byte, 1) == 1;) ++seen;
  ::close(gate[1]);  // all at once
  bool allWell = children.size() == kAppenders;
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    allWell = allWell && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  ::close(ready[0]);
  const rusage usageAfter = childrenUsage();

  std::vector<Record> held(records, records + children.size());
  std::sort(held.begin(), held.end(), [](const Record& a, const Record& b) { return a.got < b.got; });
  Figures figures;
  std::int64_t longestWait = 0;
  std::int64_t heldInAll = 0;
  std::int64_t longestHold = 0;
  for (const Record& r : held) {
    longestWait = std::max(longestWait, r.got - r.asked);
    heldInAll += r.released - r.got;
    longestHold = std::max(longestHold, r.released - r.got);
  }
  // Between one release and the next acquisition, the lock lay free while someone waited from
  // the moment the earliest appender still waiting had asked.
  std::vector<std::int64_t> earliestAsk(held.size() + 1, INT64_MAX);
  for (std::size_t i = held.size(); i-- > 0;) earliestAsk[i] = std::min(earliestAsk[i + 1], held[i].asked);
  std::int64_t freeWhileWait = 0;
  std::vector<double> handOvers;
  for (std::size_t i = 1; i < held.size(); ++i) {
    const std::int64_t from = std::max(held[i - 1].released, earliestAsk[i]);
    if (held[i].got > from) freeWhileWait += held[i].got - from;
    handOvers.push_back(static_cast<double>(held[i].got - held[i - 1].released) / 1e3);
  }
  figures.handOverP50Us = bench::percentile(handOvers, 0.5);
  figures.handOverP99Us = bench::percentile(handOvers, 0.99);
  figures.longestWaitMs = static_cast<double>(longestWait) / 1e6;
  figures.heldInAllMs = static_cast<double>(heldInAll) / 1e6;
  figures.freeWhileWaitMs = static_cast<double>(freeWhileWait) / 1e6;
  figures.longestHoldUs = static_cast<double>(longestHold) / 1e3;
  const double count = static_cast<double>(children.size());
  figures.wakeupsEach =
      static_cast<double>(usageAfter.ru_nvcsw + usageAfter.ru_nivcsw - usageBefore.ru_nvcsw - usageBefore.ru_nivcsw) /
      count;
  double cpu = 0;
  for (const Record& r : held) cpu += static_cast<double>(r.cpuNanos) / 1e3;
  figures.cpuEachUs = cpu / count;
  std::error_code error;
  const auto lines = std::filesystem::file_size(path, error) / kLineBytes;
  figures.whole = allWell && !error && lines == children.size();
  ::munmap(records, sizeof(Record) * kAppenders);
  std::filesystem::remove_all(dir, error);
  return figures;
}

// The median round of each, by longest wait; the two kinds take turns so that both see the
// same load on the host.
constexpr int kRounds = 5;

Figures median(std::vector<Figures> rounds) {
  std::sort(rounds.begin(), rounds.end(),
            [](const Figures& a, const Figures& b) { return a.longestWaitMs < b.longestWaitMs; });
  Figures middle = rounds[rounds.size() / 2];
  for (const Figures& round : rounds) middle.whole = middle.whole && round.whole;
  return middle;
}

void BM_LogLockUnderACrowd(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<Figures> pauseRounds;
    std::vector<Figures> blockingRounds;
    for (int round = 0; round < kRounds; ++round) {
      pauseRounds.push_back(crowd(Wait::PauseLoop));
      blockingRounds.push_back(crowd(Wait::Blocking));
    }
    const Figures before = median(pauseRounds);
    const Figures after = median(blockingRounds);
    if (!before.whole || !after.whole) {
      state.SkipWithError("an appender failed, or the log does not hold every line");
      break;
    }
    const std::string crowd = " (" + std::to_string(kAppenders) + " appenders at once)";
    bench::printFigure("longest wait for the lock" + crowd, after.longestWaitMs, "ms", "pause loop",
                       before.longestWaitMs);
    bench::printFigure("longest wait, blocked in the lock" + crowd, after.longestWaitMs, "ms",
                       "the lock held by all of them", after.heldInAllMs, "<= 1x");
    bench::printFigure("longest wait, pause loop" + crowd, before.longestWaitMs, "ms", "the lock held by all of them",
                       before.heldInAllMs);
    bench::printFigure("lock free while an appender waited" + crowd, after.freeWhileWaitMs, "ms", "pause loop",
                       before.freeWhileWaitMs);
    bench::printFigure("longest hold of the lock" + crowd, after.longestHoldUs, "us", "pause loop",
                       before.longestHoldUs);
    bench::printFigure("hand-over from one appender to the next, median" + crowd, after.handOverP50Us, "us",
                       "pause loop", before.handOverP50Us);
    bench::printFigure("hand-over from one appender to the next, p99" + crowd, after.handOverP99Us, "us", "pause loop",
                       before.handOverP99Us);
    bench::printFigure("context switches an appender went through" + crowd, after.wakeupsEach, "", "pause loop",
                       before.wakeupsEach);
    bench::printFigure("CPU time of one append" + crowd, after.cpuEachUs, "us", "pause loop", before.cpuEachUs);
    state.counters["longest_wait_ms"] = after.longestWaitMs;
    state.counters["held_in_all_ms"] = after.heldInAllMs;
    state.counters["free_while_waiting_ms"] = after.freeWhileWaitMs;
    state.counters["pause_loop_longest_wait_ms"] = before.longestWaitMs;
  }
}

}  // namespace

BENCHMARK(BM_LogLockUnderACrowd)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
