#pragma once
// The raw connection behind one COM port. A channel moves bytes without ever blocking and says how
// the connection stands; everything the door's requests see on top of that (the two buffers,
// telnet, UTF-8, when carrier counts as lost) is LinkPort's. Backends: link_stream.cpp (the
// door's standard streams, or an inherited socket) and link_tty.cpp (a serial device).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/os_services.h"

struct IoResult {
  std::size_t bytes = 0;  // moved now; 0 when the descriptor is not ready
  bool ended = false;     // the connection has ended (end of input, hang-up, reset, EPIPE, EIO)
};

class LinkChannel {
 public:
  virtual ~LinkChannel() = default;

  // Takes the line into service: raw mode, non-blocking. False, with the reason, when it cannot
  // be used at all.
  virtual bool open(std::string& reason) = 0;
  // Ends the service: the terminal settings as they were found, the connection left up.
  virtual void release() = 0;

  virtual IoResult read(std::uint8_t* into, std::size_t room) = 0;
  virtual IoResult write(const std::uint8_t* bytes, std::size_t count) = 0;

  // DCD where the line has real modem status lines; nullopt where carrier can only be derived
  // from the connection itself (end of input, hang-up).
  virtual std::optional<bool> modemCarrier() = 0;
  // True when what the kernel still holds no longer holds the door back, as far as the kernel
  // tells: nothing at all, or on TCP less than a few segments not yet sent (tcpUnsentAllowed in
  // link_io.h). While a slow line is the bottleneck the next line's bytes join that rest and
  // share its segments; a line that keeps up has sent it already.
  virtual bool kernelOutputDrained() = 0;
  // From now on kernelOutputDrained asks for nothing at all to be left: the last bytes before
  // the line goes down.
  virtual void drainWhole() {}
  // While the door writes line after line with only drains between, a TCP socket sends full
  // segments only: a short line waits for the next ones to fill its segment. False sends what
  // waits at once, and every write after it leaves at once. Elsewhere nothing to do.
  virtual void holdSmallWrites(bool /*hold*/) {}
  // Lowers DTR. True when the modem lines really hang up (carrier then follows DCD); false when
  // the line can only be treated as dropped from this side from now on.
  virtual bool lowerDtr() = 0;
  virtual void raiseDtr() = 0;
  // Drops what the kernel still holds, where it lets us.
  virtual void discardKernelOutput() = 0;
  virtual void discardKernelInput() = 0;

  // How a wait learns that the kernel's output has drained: POLLOUT says so (a TCP socket with
  // its drain mark), or the queue is looked at again after `recheckMicros`
  // (the line's own pace on a serial port; 0: no estimate, the link looks at growing intervals).
  struct DrainWake {
    bool byPollOut = false;
    std::uint64_t recheckMicros = 0;
  };
  virtual DrainWake drainWake() = 0;

  // Registers the descriptors with the waits, served by `watcher`: for input when `input`, for
  // room to write when `output`, and always for errors and hang-ups; nullptr: none of them.
  virtual void watch(DescriptorWatcher* watcher, bool input, bool output) = 0;
};

// The door's standard input and output (fd 0 and fd 1), whatever they are.
std::unique_ptr<LinkChannel> makeStdioChannel();
// A stream on the given descriptors (the same one for a socket). An inherited socket is
// `makeStreamChannel(fd, fd, true)`: it must be a connected stream socket.
std::unique_ptr<LinkChannel> makeStreamChannel(int inFd, int outFd, bool mustBeSocket = false);
// A serial device, opened at `open` and closed at `release`.
std::unique_ptr<LinkChannel> makeTtyChannel(const std::string& device);
