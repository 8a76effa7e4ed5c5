#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace {

std::atomic<bool> remote{false};
std::atomic<bool> breakPending{false};
std::atomic<bool> termination{false};
std::atomic<bool> hangUp{false};
std::atomic<bool> dropped{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The self-pipe: a handler writes a byte, a wait polls the reading end.
std::atomic<int> wakeRead{-1};
std::atomic<int> wakeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void openWakePipe() {
  if (wakeRead.load() >= 0) return;
  int ends[2];
  if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return;  // waits then rely on EINTR alone
  wakeWrite.store(ends[1]);
  wakeRead.store(ends[0]);
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL, SIGQUIT, SIGTRAP, SIGSYS};
constexpr std::size_t kFatalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];
// What each fatal signal did before we took it over, so that the crash ends as it would have
// (the default action, or a sanitizer's report).
struct sigaction previousFatal[kFatalCount];

// What a fatal signal puts back before the process dies; filled in by whoever took a terminal.
constexpr int kMostRestores = 4;
std::atomic<void (*)()> fatalRestores[kMostRestores];
std::atomic<int> fatalRestoreCount{0};

// The timer that interrupts a callUntilStop in progress, while callTiming says there is one (a
// timer_t may be 0).
std::atomic<timer_t> callTimer{};
std::atomic<bool> callTiming{false};
static_assert(std::atomic<timer_t>::is_always_lock_free);
// Once a stop or the limit has come, the call is interrupted again this often until it has
// looked: the first interruption may have come just before the call entered the kernel.
constexpr long kInterruptEveryNanos = 1'000'000;

// Only there to interrupt the call (installed without SA_RESTART).
void onCallTimer(int) {}

// A stop while a call is in progress: interrupt it now, and every millisecond until it has seen
// the stop (async-signal-safe).
void interruptCall() {
  if (!callTiming.load()) return;
  const timer_t timer = callTimer.load();
  const int saved = errno;
  itimerspec soon{};
  soon.it_value.tv_nsec = 1;
  soon.it_interval.tv_nsec = kInterruptEveryNanos;
  ::timer_settime(timer, 0, &soon, nullptr);
  errno = saved;
}

std::uint64_t monotonicMicros() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// A stack overflow raises SIGSEGV with no stack left to run a handler on.
alignas(16) char alternateStack[64 * 1024];

void terminate() {
  termination.store(true);
  requestBreak();
}

void onInterrupt(int) { requestBreak(); }

void onTerminate(int) { terminate(); }

void onHangUp(int) {
  if (remote.load()) {
    hangUp.store(true);
    wakeWaits();
  } else {
    terminate();
  }
}

void onFatal(int signalNumber) {
  for (int i = fatalRestoreCount.load() - 1; i >= 0; --i) {
    if (void (*const restore)() = fatalRestores[i].load()) restore();
  }
  for (std::size_t i = 0; i < kFatalCount; ++i) {
    if (kFatalSignals[i] == signalNumber) sigaction(signalNumber, &previousFatal[i], nullptr);
  }
  // Blocked until this handler returns, then delivered with the previous action. A fault that
  // came from an instruction faults again on return, which ends the same way.
  raise(signalNumber);
}

void install(int signalNumber, void (*handler)(int), int flags, struct sigaction* previous = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signalNumber, &action, previous);
}

}  // namespace

void installSignalHandlers() {
  openWakePipe();
  install(SIGPIPE, SIG_IGN, 0);
  // SA_RESTART: file reads and writes elsewhere need not see EINTR; the waits see the signal on
  // the wake descriptor.
  install(SIGINT, onInterrupt, SA_RESTART);
  install(SIGTERM, onTerminate, SA_RESTART);
  install(SIGHUP, onHangUp, SA_RESTART);

  // Keep an alternate stack someone else (a sanitizer) set up; else use ours.
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t ours{};
    ours.ss_sp = alternateStack;
    ours.ss_size = sizeof alternateStack;
    sigaltstack(&ours, nullptr);
  }
  for (std::size_t i = 0; i < kFatalCount; ++i) {
    struct sigaction now {};
    sigaction(kFatalSignals[i], nullptr, &now);
    if (now.sa_handler == onFatal) continue;  // installed twice: keep the first previous action
    install(kFatalSignals[i], onFatal, SA_ONSTACK, &previousFatal[i]);
  }
}

void addFatalRestore(void (*restore)()) {
  const int count = fatalRestoreCount.load();
  for (int i = 0; i < count; ++i) {
    if (fatalRestores[i].load() == restore) return;
  }
  if (count == kMostRestores) return;
  fatalRestores[count].store(restore);
  fatalRestoreCount.store(count + 1);
}

void setRemoteRun(bool isRemote) { remote.store(isRemote); }
bool remoteRun() { return remote.load(); }
void requestBreak() {
  breakPending.store(true);
  wakeWaits();
  interruptCall();
}
bool breakRequested() { return breakPending.load(); }
bool takeBreakRequest() { return breakPending.exchange(false); }

bool terminationRequested() { return termination.load(); }
bool hangUpSignalled() { return hangUp.load(); }
void noteLineDropped() { dropped.store(true); }
bool lineDropped() { return dropped.load(); }

int wakeDescriptor() {
  openWakePipe();
  return wakeRead.load();
}

void clearWakes() {
  const int fd = wakeRead.load();
  char bytes[64];
  if (fd >= 0) {
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
  }
}

void wakeWaits() {
  const int fd = wakeWrite.load();
  if (fd < 0) return;
  const int saved = errno;  // a signal handler must leave errno as it found it
  const char byte = 1;
  (void)!::write(fd, &byte, 1);  // a full pipe is already readable
  errno = saved;
}

StoppableCall callUntilStop(const std::function<int()>& call, std::uint64_t limitMicros) {
  static const bool timerSignal = [] {
    install(SIGALRM, onCallTimer, 0);  // no SA_RESTART: the call must come back with EINTR
    return true;
  }();
  (void)timerSignal;
  // Aimed at this thread: a signal for the process could be taken by another thread and leave
  // the call blocked.
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = SIGALRM;
  event._sigev_un._tid = ::gettid();
  timer_t timer{};
  if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return StoppableCall::Failed;
  const std::uint64_t deadline = monotonicMicros() + limitMicros;
  itimerspec limit{};
  limit.it_value = {static_cast<time_t>(limitMicros / 1000000u), static_cast<long>(limitMicros % 1000000u) * 1000L};
  if (limitMicros == 0) limit.it_value.tv_nsec = 1;
  limit.it_interval.tv_nsec = kInterruptEveryNanos;
  ::timer_settime(timer, 0, &limit, nullptr);
  callTimer.store(timer);
  callTiming.store(true);  // from here on a stop interrupts the call
  StoppableCall end;
  for (;;) {
    if (breakRequested()) {
      end = StoppableCall::Stopped;
      break;
    }
    if (monotonicMicros() >= deadline) {
      end = StoppableCall::TimedOut;
      break;
    }
    if (call() == 0) {
      end = StoppableCall::Done;
      break;
    }
    if (errno != EINTR) {
      end = StoppableCall::Failed;
      break;
    }
  }
  const int saved = errno;
  callTiming.store(false);
  ::timer_delete(timer);
  errno = saved;
  return end;
}

void resetSignalFlags() {
  breakPending.store(false);
  termination.store(false);
  hangUp.store(false);
  dropped.store(false);
  clearWakes();
}
