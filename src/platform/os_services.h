#pragma once
// The operating-system services the door relies on, behind one small boundary so that tests can
// replace them (a hand-advanced clock, a program path inside a temporary door directory, files
// that fail on purpose). The host's own implementation is in os_services_posix.cpp.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct LocalTime {
  int year = 0;    // in full, e.g. 1996
  int month = 0;   // 1-12
  int day = 0;     // 1-31
  int hour = 0;    // 0-23
  int minute = 0;  // 0-59
  int second = 0;  // 0-59
};

// A file opened for reading, read byte by byte through a buffer. A read that fails, or a close
// that fails, ends the run (ExitCode::ReadFailed, ExitCode::CloseFailed) with a one-line message.
class InputFile {
 public:
  virtual ~InputFile() = default;
  virtual int get() = 0;     // the next byte 0-255, or -1 at the physical end of the file
  virtual int peek() = 0;    // what get() would return, without consuming it
  virtual void close() = 0;  // closes now; the destructor closes silently if this was not called
};

// Serves a watched descriptor when a wait finds it ready: a link reads what has come and writes
// what is queued, a terminal reads the keys typed. It must not block.
class DescriptorWatcher {
 public:
  virtual ~DescriptorWatcher() = default;
  // True when what the door's polls answer may have changed (a byte or a key came, output left,
  // the line dropped).
  virtual bool serve() = 0;
  // The door is about to sleep (a timed wait): what it wrote before must not wait for more.
  virtual void sleepBegins() {}
};

// An idle wait without a time limit.
constexpr std::uint64_t kNoDeadline = ~std::uint64_t{0};

class OsServices {
 public:
  virtual ~OsServices() = default;

  // Local date and time of day; each call is a separate reading of the clock.
  virtual LocalTime localTime() = 0;
  // A monotonic clock, for timed waits and pacing.
  virtual std::uint64_t monotonicMicros() = 0;
  // Blocks for exactly this long (a real sleep, or the test clock moved on), serving the watched
  // descriptors meanwhile, as a DOS driver's interrupts went on during a BIOS wait; every watcher
  // is told first (sleepBegins). Ends early when a break is requested, and on a hang-up
  // (hangUpSignalled, lineDropped): no stop waits.
  virtual void sleepMicros(std::uint64_t micros) = 0;
  // The wait of the idle rule (platform/idle_rule.h): blocks until a watched descriptor's
  // watcher reports news, a signal comes (wakeDescriptor), or the monotonic clock reaches
  // `untilMicros` (kNoDeadline: no limit).
  virtual void idleWait(std::uint64_t untilMicros) = 0;
  // Waits serve `watcher` when `fd` is ready for `pollEvents` (0: only an error or a hang-up).
  // Watching a descriptor again replaces what was watched; the watcher is not owned.
  virtual void watchDescriptor(int fd, short pollEvents, DescriptorWatcher* watcher) = 0;
  virtual void unwatchDescriptor(int fd) = 0;

  // Full path the program was started by: a symbolic link to the program is not followed, so
  // that its directory is the link's.
  virtual std::string programPath() = 0;
  // A seed for the theme pick, taken from the clock.
  virtual std::uint64_t randomSeed() = 0;

  // Opens a file for reading; nullptr when it cannot be opened (missing, refused, or anything but
  // a regular file: a directory, a FIFO, a device). The open never blocks. Each path component
  // is found whatever its letter case; an exact match wins.
  virtual std::unique_ptr<InputFile> openForReading(const std::string& path) = 0;
  // Appends `bytes` to the log at `path` in one write, by the rule and under the lock of
  // platform/log_file.h: drops an end-of-file mark (0x1A) among its last 128 bytes together with
  // what follows it, writes, closes. A lock not had in time changes nothing but a line on standard
  // error. A failure ends the run (LogUnavailable, also for a log that is not a regular file or a
  // link the rule refuses; Break for a stop during the wait for the lock; ReadFailed,
  // WriteFailed, CloseFailed) with a one-line message; a write that fails part way takes its
  // part of the line out again.
  virtual void appendToLog(const std::string& path, std::string_view bytes) = 0;
};

// Services that hand every call to `inner`: a replacement derives from it and overrides only what
// it changes (a tool's waits that cost nothing, a test's failing files).
class OsServicesWrapper : public OsServices {
 public:
  explicit OsServicesWrapper(OsServices& inner) : inner_(inner) {}
  LocalTime localTime() override { return inner_.localTime(); }
  std::uint64_t monotonicMicros() override { return inner_.monotonicMicros(); }
  void sleepMicros(std::uint64_t micros) override { inner_.sleepMicros(micros); }
  void idleWait(std::uint64_t untilMicros) override { inner_.idleWait(untilMicros); }
  void watchDescriptor(int fd, short pollEvents, DescriptorWatcher* watcher) override {
    inner_.watchDescriptor(fd, pollEvents, watcher);
  }
  void unwatchDescriptor(int fd) override { inner_.unwatchDescriptor(fd); }
  std::string programPath() override { return inner_.programPath(); }
  std::uint64_t randomSeed() override { return inner_.randomSeed(); }
  std::unique_ptr<InputFile> openForReading(const std::string& path) override { return inner_.openForReading(path); }
  void appendToLog(const std::string& path, std::string_view bytes) override { inner_.appendToLog(path, bytes); }

 protected:
  OsServices& inner() { return inner_; }

 private:
  OsServices& inner_;
};

// The services in use. Until something is installed, the host's own.
OsServices& os();
// Installs replacement services (tests); nullptr goes back to the host's own.
void installOsServices(OsServices* services);
// The host's own services, for wrappers that replace only a part.
OsServices& hostOsServices();
