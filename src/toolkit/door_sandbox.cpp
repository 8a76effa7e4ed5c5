/*
 * Lets the toolkit use the door's readers and console by swapping the process-wide services for
 * quiet ones while a DoorSandbox lives. The constructor installs them and resets the shared door
 * state, and the destructor puts the earlier services back. File lookups go through os(), so they
 * depend on what is installed at the time.
 */
#include "toolkit/door_sandbox.h"

#include <filesystem>

#include "display/console.h"
#include "display/console_writer.h"
#include "platform/file_names.h"
#include "run/door_state.h"

class DoorSandbox::Services final : public OsServicesWrapper {
 public:
  explicit Services(std::string program) : OsServicesWrapper(hostOsServices()), program_(std::move(program)) {}
  // A BEL in the art, or a reader's pause, costs nothing here.
  void sleepMicros(std::uint64_t) override {}
  void idleWait(std::uint64_t) override {}
  void watchDescriptor(int, short, DescriptorWatcher*) override {}
  void unwatchDescriptor(int) override {}
  std::string programPath() override { return program_; }
  // A fixed seed, so that whatever is drawn from it comes out the same on each check.
  std::uint64_t randomSeed() override { return 1; }
  // The sysop's log is never touched by a check.
  void appendToLog(const std::string&, std::string_view) override {}

 private:
  std::string program_;
};

DoorSandbox::DoorSandbox(const std::string& directory)
    : directory_(directory.empty() || directory.back() == '/' ? directory : directory + "/"),
      services_(std::make_unique<Services>(directory_ + "vorantis")),
      previous_(&os()) {
  installOsServices(services_.get());
  installConsoleHost(nullptr);
  resetDoorState();
  doorState().localMode = true;
  blankScreen();
}

DoorSandbox::~DoorSandbox() {
  resetDoorState();
  // The old services go back in before the members are destroyed, so the installed pointer never
  // refers to a deleted Services.
  installOsServices(previous_);
}

std::string DoorSandbox::nameOnDisk(const std::string& name) const {
  const std::string found = findFileName(directory_ + name);
  // A result outside the directory has no relative form, so the name is returned as given.
  if (found.compare(0, directory_.size(), directory_) != 0) return name;
  return found.substr(directory_.size());
}

std::unique_ptr<InputFile> DoorSandbox::open(const std::string& name) const {
  return os().openForReading(directory_ + name);
}

bool DoorSandbox::exists(const std::string& name) const {
  auto file = os().openForReading(directory_ + name);
  if (!file) return false;
  file->close();
  return true;
}

void DoorSandbox::blankScreen() {
  resetConsole();
  resetEmulator();
}

std::string statusText(ExitCode code) { return "status " + std::to_string(static_cast<int>(code)); }

std::string defaultDoorDirectory() {
  const std::string program = hostOsServices().programPath();
  // Without a '/' rfind gives npos, npos + 1 wraps to 0 and own is empty, which leads to "./".
  const std::string own = program.substr(0, program.rfind('/') + 1);
  // Passing an error code keeps the file test from throwing when the path cannot be examined.
  std::error_code error;
  if (!own.empty() && std::filesystem::is_regular_file(own + "vorantis", error)) return own;
  return "./";
}
