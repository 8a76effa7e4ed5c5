// A serial device with a modem: termios and the modem status lines. The line speed is the
// device's (set by the board or by stty); the door never changes it.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os_services.h"
#include "serial/link_channel.h"
#include "serial/link_io.h"

namespace {

class TtyChannel final : public LinkChannel {
 public:
  explicit TtyChannel(std::string device) : device_(std::move(device)) {}
  ~TtyChannel() override { release(); }

  bool open(std::string& reason) override {
    if (fd_ >= 0) return true;
    // O_NOCTTY: a modem line must never become the door's controlling terminal (its hang-up
    // would signal the door); O_NONBLOCK: do not wait for DCD at open.
    const int fd = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      reason = std::string("cannot open ") + device_ + ": " + std::strerror(errno);
      return false;
    }
    termios found{};
    if (::tcgetattr(fd, &found) != 0) {
      reason = device_ + " is not a terminal device";
      ::close(fd);
      return false;
    }
    // HUPCL cleared, also in what is given back: closing the device must never drop DTR, or a
    // caller who logs on would be hung up the moment the door exits.
    termios restore = found;
    restore.c_cflag &= ~HUPCL;
    termios raw = restore;
    ::cfmakeraw(&raw);
    if (!holdDescriptor(fd, &raw, &restore)) {
      reason = std::string("cannot set up ") + device_ + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    int lines = 0;
    // A pseudo-terminal has no modem lines (TIOCMGET fails with ENOTTY): carrier then comes from
    // the connection, as on the stream links, and lowering DTR only drops the line from our side.
    modemLines_ = ::ioctl(fd, TIOCMGET, &lines) == 0;
    fd_ = fd;
    return true;
  }

  void release() override {
    if (fd_ < 0) return;
    watch(nullptr, false, false);
    releaseDescriptor(fd_);
    ::close(fd_);  // HUPCL is clear: DTR, and the call, stay up
    fd_ = -1;
  }

  IoResult read(std::uint8_t* into, std::size_t room) override { return readSome(fd_, FdKind::Terminal, into, room); }
  IoResult write(const std::uint8_t* bytes, std::size_t count) override {
    return writeSome(fd_, FdKind::Terminal, bytes, count);
  }

  std::optional<bool> modemCarrier() override {
    int lines = 0;
    if (!modemLines_ || ::ioctl(fd_, TIOCMGET, &lines) != 0) return std::nullopt;
    return (lines & TIOCM_CAR) != 0;
  }
  bool kernelOutputDrained() override { return kernelQueued(fd_, FdKind::Terminal) == 0; }

  bool lowerDtr() override {
    const int dtr = TIOCM_DTR;
    return modemLines_ && ::ioctl(fd_, TIOCMBIC, &dtr) == 0;
  }
  void raiseDtr() override {
    const int dtr = TIOCM_DTR;
    if (modemLines_) ::ioctl(fd_, TIOCMBIS, &dtr);
  }

  void discardKernelOutput() override { ::tcflush(fd_, TCOFLUSH); }
  void discardKernelInput() override { ::tcflush(fd_, TCIFLUSH); }

  DrainWake drainWake() override { return {false, terminalDrainMicros(fd_)}; }

  void watch(DescriptorWatcher* watcher, bool input, bool output) override {
    if (watcher == nullptr) {
      os().unwatchDescriptor(fd_);
      return;
    }
    os().watchDescriptor(fd_, static_cast<short>((input ? POLLIN : 0) | (output ? POLLOUT : 0)), watcher);
  }

 private:
  std::string device_;
  int fd_ = -1;
  bool modemLines_ = false;
};

}  // namespace

std::unique_ptr<LinkChannel> makeTtyChannel(const std::string& device) { return std::make_unique<TtyChannel>(device); }
