#include "platform/signals.h"

#include <signal.h>

#include <atomic>
#include <cstddef>

#include "display/console.h"

namespace {

std::atomic<bool> remote{false};
std::atomic<bool> termination{false};
std::atomic<bool> hangUp{false};
static_assert(std::atomic<bool>::is_always_lock_free);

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
  install(SIGPIPE, SIG_IGN, 0);
  // SA_RESTART: file reads and writes elsewhere need not see EINTR; poll() still returns early,
  // so a waiting loop sees the break at once.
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
bool terminationRequested() { return termination.load(); }
bool hangUpSignalled() { return hangUp.load(); }

void resetSignalFlags() {
  termination.store(false);
  hangUp.store(false);
}
