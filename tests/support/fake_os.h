#pragma once
// OS services for tests: a clock advanced by hand (sleeps and idle waits move it on at once and
// run what is scheduled on the way; an idle wait ends at the first scheduled action, as at news,
// and lasts at most kIdleStepMicros, since what a simulated line will bring is news it cannot
// see coming), a settable date and time, a settable program path, and the host's own file
// services, or files held in memory. Installed for the object's lifetime.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_services.h"
#include "platform/signals.h"

class FakeOs : public OsServices {
 public:
  static constexpr std::uint64_t kIdleStepMicros = 1000;

  FakeOs() { installOsServices(this); }
  ~FakeOs() override { installOsServices(nullptr); }
  FakeOs(const FakeOs&) = delete;
  FakeOs& operator=(const FakeOs&) = delete;

  LocalTime time{1996, 3, 12, 9, 5, 7};  // what localTime() answers
  std::string program = "/nonexistent/vorantis";
  std::uint64_t seed = 1;
  std::vector<std::uint64_t> sleeps;  // every sleepMicros, in order
  std::uint64_t idleMicros = 0;       // time spent in idle waits
  int idleWaits = 0;                  // how many there were
  // Files served from memory instead of the host's, by the exact path the door names. A log
  // among them is appended to there (its end-of-file mark cut as on the host).
  std::map<std::string, std::string> memoryFiles;

  // Runs `action` when the clock reaches `micros` (at once if it already has).
  void at(std::uint64_t micros, std::function<void()> action) {
    schedule_.emplace(micros, std::move(action));
    advanceTo(now_);
  }
  void advance(std::uint64_t micros) { advanceTo(now_ + micros); }
  std::uint64_t now() const { return now_; }

  LocalTime localTime() override { return time; }
  std::uint64_t monotonicMicros() override { return now_; }
  // As on the host, a stop (a break, a hang-up) ends a sleep at once.
  void sleepMicros(std::uint64_t micros) override {
    sleeps.push_back(micros);
    const std::uint64_t end = now_ + micros;
    const auto stopped = [] { return breakRequested() || hangUpSignalled(); };
    while (!stopped() && !schedule_.empty() && schedule_.begin()->first <= end) {
      auto node = schedule_.extract(schedule_.begin());
      if (node.key() > now_) now_ = node.key();
      node.mapped()();
    }
    if (!stopped() && end > now_) now_ = end;
  }
  void idleWait(std::uint64_t untilMicros) override {
    std::uint64_t target = std::max(std::min(untilMicros, now_ + kIdleStepMicros), now_);
    if (!schedule_.empty() && schedule_.begin()->first < target) target = std::max(schedule_.begin()->first, now_);
    ++idleWaits;
    idleMicros += target - now_;
    advanceTo(target);
  }
  void watchDescriptor(int fd, short events, DescriptorWatcher* watcher) override {
    hostOsServices().watchDescriptor(fd, events, watcher);
  }
  void unwatchDescriptor(int fd) override { hostOsServices().unwatchDescriptor(fd); }
  std::string programPath() override { return program; }
  std::uint64_t randomSeed() override { return seed; }
  std::unique_ptr<InputFile> openForReading(const std::string& path) override {
    if (const auto file = memoryFiles.find(path); file != memoryFiles.end()) {
      return std::make_unique<MemoryFile>(file->second);
    }
    return hostOsServices().openForReading(path);
  }
  void appendToLog(const std::string& path, std::string_view bytes) override {
    const auto file = memoryFiles.find(path);
    if (file == memoryFiles.end()) {
      hostOsServices().appendToLog(path, bytes);
      return;
    }
    std::string& log = file->second;
    const std::size_t tail = log.size() > 128 ? log.size() - 128 : 0;
    if (const std::size_t mark = log.find('\x1a', tail); mark != std::string::npos) log.resize(mark);
    log += bytes;
  }

 private:
  class MemoryFile final : public InputFile {
   public:
    explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}
    int get() override { return next_ < bytes_.size() ? static_cast<unsigned char>(bytes_[next_++]) : -1; }
    int peek() override { return next_ < bytes_.size() ? static_cast<unsigned char>(bytes_[next_]) : -1; }
    void close() override {}

   private:
    std::string bytes_;
    std::size_t next_ = 0;
  };

  void advanceTo(std::uint64_t target) {
    while (!schedule_.empty() && schedule_.begin()->first <= target) {
      auto node = schedule_.extract(schedule_.begin());
      if (node.key() > now_) now_ = node.key();
      node.mapped()();
    }
    if (target > now_) now_ = target;
  }

  std::uint64_t now_ = 0;
  std::multimap<std::uint64_t, std::function<void()>> schedule_;
};

// The test clock, but an idle wait also waits for real on the watched descriptors (the links'),
// as long as it lasts on the test clock, so that what the kernel moves meanwhile is there
// afterwards.
class RealWaitOs : public FakeOs {
 public:
  bool realWaits = true;
  void idleWait(std::uint64_t untilMicros) override {
    if (realWaits) {
      const std::uint64_t span = std::min(untilMicros - std::min(untilMicros, now()), kIdleStepMicros);
      hostOsServices().idleWait(hostOsServices().monotonicMicros() + span);
    }
    FakeOs::idleWait(untilMicros);
  }
};
