#pragma once
// OS services that fail one file operation on purpose, wrapped around others (FakeOs), the way
// leveldb's ErrorEnv wraps an Env. Every file operation the door makes is counted: an open, the
// first read of a file and the read that finds its end, a close, and the three steps of a log
// append that can end a run (open, write, close; a lock that is not had ends nothing). The one
// numbered `failAt` fails with `error` the way the contract in os_services.h says such a failure
// shows: an open answers "cannot be opened", any other operation ends the run with its status and
// a one-line message. Installed for the object's lifetime; the wrapped services are installed
// again after it.
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/exit_code.h"
#include "platform/os_services.h"

class FaultyOs : public OsServicesWrapper {
 public:
  enum class Operation { Open, Read, Close, LogOpen, LogWrite, LogClose };
  struct Made {
    Operation operation;
    std::string path;
  };

  explicit FaultyOs(OsServices& inner) : OsServicesWrapper(inner) { installOsServices(this); }
  ~FaultyOs() override { installOsServices(&inner()); }
  FaultyOs(const FaultyOs&) = delete;
  FaultyOs& operator=(const FaultyOs&) = delete;

  std::size_t failAt = std::numeric_limits<std::size_t>::max();  // none unless set
  int error = EIO;
  std::vector<Made> made;                // every operation counted, in order
  std::vector<std::string> loggedAfter;  // log lines appended after the failure

  std::unique_ptr<InputFile> openForReading(const std::string& path) override {
    auto file = inner().openForReading(path);
    if (!file || fails(Operation::Open, path)) return nullptr;  // a missing file has nothing to fail
    return std::make_unique<File>(*this, std::move(file), path);
  }

  void appendToLog(const std::string& path, std::string_view bytes) override {
    if (fails(Operation::LogOpen, path)) fail(ExitCode::LogUnavailable, "open the log", path);
    if (fails(Operation::LogWrite, path)) fail(ExitCode::WriteFailed, "write the log", path);
    const bool closeFails = fails(Operation::LogClose, path);
    if (failed()) loggedAfter.emplace_back(bytes);
    inner().appendToLog(path, bytes);
    if (closeFails) fail(ExitCode::CloseFailed, "close the log", path);  // the line is in
  }

  bool failed() const { return made.size() > failAt; }

 private:
  class File final : public InputFile {
   public:
    File(FaultyOs& os, std::unique_ptr<InputFile> inner, std::string path)
        : os_(os), inner_(std::move(inner)), path_(std::move(path)) {}
    int get() override {
      reading();
      return ended(inner_->get());
    }
    int peek() override {
      reading();
      return ended(inner_->peek());
    }
    void close() override {
      const bool closeFails = os_.fails(Operation::Close, path_);
      inner_->close();
      if (closeFails) os_.fail(ExitCode::CloseFailed, "close", path_);
    }

   private:
    void reading() {
      if (read_) return;
      read_ = true;
      if (os_.fails(Operation::Read, path_)) os_.fail(ExitCode::ReadFailed, "read", path_);
    }
    int ended(int byte) {
      if (byte < 0 && !atEnd_) {
        atEnd_ = true;
        if (os_.fails(Operation::Read, path_)) os_.fail(ExitCode::ReadFailed, "read", path_);
      }
      return byte;
    }

    FaultyOs& os_;
    std::unique_ptr<InputFile> inner_;
    std::string path_;
    bool read_ = false;
    bool atEnd_ = false;
  };

  bool fails(Operation operation, const std::string& path) {
    made.push_back({operation, path});
    return made.size() == failAt + 1;
  }
  [[noreturn]] void fail(ExitCode code, const char* what, const std::string& path) const {
    endRun(code, std::string("vorantis: cannot ") + what + " " + path + ": " + std::strerror(error));
  }
};
