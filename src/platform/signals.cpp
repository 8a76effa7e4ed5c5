#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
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

void resetSignalFlags() {
  breakPending.store(false);
  termination.store(false);
  hangUp.store(false);
  dropped.store(false);
  clearWakes();
}
