#pragma once
// The door's own readers and interpreter, run on a door directory without running the door: the
// program directory is the given one, nothing is logged, waits return at once, the console is a
// headless 80x25 model. One sandbox at a time; the previous services come back when it ends.
#include <memory>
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
  // The file opened as the door opens it (streamed, never held whole), or nullptr.
  std::unique_ptr<InputFile> open(const std::string& name) const;
  bool exists(const std::string& name) const;

  // A blank console (attribute 7, cursor at column 1, row 1) and the interpreter reset.
  static void blankScreen();

 private:
  class Services;
  std::string directory_;
  std::unique_ptr<Services> services_;
  OsServices* previous_;
};

// A file read through the door's file interface, counting the bytes taken.
class CountingFile final : public InputFile {
 public:
  explicit CountingFile(InputFile& file) : file_(file) {}
  int get() override {
    const int byte = file_.get();
    if (byte >= 0) ++taken_;
    return byte;
  }
  int peek() override { return file_.peek(); }
  void close() override { file_.close(); }
  std::size_t taken() const { return taken_; }

 private:
  InputFile& file_;
  std::size_t taken_ = 0;
};

// The directory a command checks when it is given none: its own, when a door lies beside it (the
// build's door directory, or a door directory the command was linked into); otherwise, as when it
// is started from /usr/bin, the current directory.
std::string defaultDoorDirectory();

// What the door's status is called in a finding: "status 15".
std::string statusText(ExitCode code);
