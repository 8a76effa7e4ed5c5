#pragma once
// The door's own readers and interpreter, run on a door directory without running the door: the
// program directory is the given one, nothing is logged, waits return at once, the console is a
// headless 80x25 model. One sandbox at a time; the previous services come back when it ends.
#include <memory>
#include <optional>
#include <string>

#include "common/exit_code.h"
#include "platform/os_services.h"

class DoorSandbox {
 public:
  // `directory` is the door directory, with or without its trailing '/'.
  explicit DoorSandbox(const std::string& directory);
  ~DoorSandbox();
  DoorSandbox(const DoorSandbox&) = delete;
  DoorSandbox& operator=(const DoorSandbox&) = delete;

  // The directory as the door names it, with its trailing '/'.
  const std::string& directory() const { return directory_; }
  // `name` (e.g. "ansi/pos1.ans") as found on disk, with its letter case, relative to the
  // directory; as given when there is no such file.
  std::string nameOnDisk(const std::string& name) const;
  // The whole file, or nothing when it cannot be opened.
  std::optional<std::string> read(const std::string& name) const;
  bool exists(const std::string& name) const;

  // A blank console (attribute 7, cursor at column 1, row 1) and the interpreter reset.
  static void blankScreen();

 private:
  class Services;
  std::string directory_;
  std::unique_ptr<Services> services_;
  OsServices* previous_;
};

// A file held in memory, read through the door's file interface.
class MemoryFile final : public InputFile {
 public:
  explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}
  int get() override { return at_ < bytes_.size() ? static_cast<unsigned char>(bytes_[at_++]) : -1; }
  int peek() override { return at_ < bytes_.size() ? static_cast<unsigned char>(bytes_[at_]) : -1; }
  void close() override {}
  std::size_t offset() const { return at_; }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// What the door's status is called in a finding: "status 15".
std::string statusText(ExitCode code);
