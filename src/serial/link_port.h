#pragma once
// One COM port served by a real link: the driver's own transmit and receive buffers, telnet and
// UTF-8 on the way, and the rules of each driver request (see fossil_driver.h) on top of a raw
// LinkChannel.
//
// Nothing runs in the background: bytes move when the door makes a request. Every request moves
// what it can without waiting (flushes the transmit buffer, reads what has arrived). A status
// request that follows others, moves nothing and would give the answer the last two gave first
// waits in os().idleWait, on the link's descriptors and the operator's terminal, for at most
// kIdleMicros: the door's polling loops cost next to nothing and still see a key at once. A byte
// taken by receive skips the next idle wait (skipNextIdleWait): the door has work to do.
//
// Carrier is DCD where the line has modem lines; elsewhere it is there until the connection ends
// (end of input, hang-up, an error, SIGHUP, or DTR lowered by the door), and once lost it stays
// lost. A lost line swallows what is sent to it, so no request can hang on a caller who is gone.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "serial/fossil_driver.h"
#include "serial/link_channel.h"
#include "serial/telnet_filter.h"
#include "serial/utf8_codec.h"

struct LinkOptions {
  bool telnet = false;
  bool utf8 = false;
};

class LinkPort {
 public:
  static constexpr std::size_t kTransmitSize = 4096;  // as a DOS serial driver had
  static constexpr std::size_t kReceiveSize = 4096;
  // A wait costs a wake-up, and a wake-up costs tens of microseconds on a busy multi-user host:
  // 10 ms keeps a waiting door well under 1% of a core (measured by bench/idle_wait.cpp), and a
  // key or a hang-up still ends the wait at once.
  static constexpr std::uint64_t kIdleMicros = 10000;

  // `name` ("COM1") names the port in the one line written to standard error when the link
  // cannot be used.
  LinkPort(std::unique_ptr<LinkChannel> channel, LinkOptions options, std::string name);
  ~LinkPort();

  void initialise();    // 04h: takes the line into service; telnet negotiation goes out
  void deinitialise();  // 05h: gives the line back as it was found, the connection left up
  void setDtr(bool raise);
  void purgeOutput();
  void purgeInput();
  DriverStatus status();
  std::uint8_t receive();                   // waits for a byte; 0 when the line is gone and empty
  std::uint16_t transmit(std::uint8_t ch);  // waits while the buffer is full -> status in AX
  std::uint16_t writeBlock(const std::uint8_t* bytes, std::uint16_t count);

 private:
  class Queue;  // a byte queue with a fixed capacity

  bool carrier();
  bool live() const { return inService_ && !lost_; }
  void lose();
  bool move();
  bool flush();
  bool fill();
  void takeIn(const std::uint8_t* raw, std::size_t count);
  bool encodeNext();
  bool ownOutputEmpty() const;
  // Output-empty as the door sees it: every byte it handed over has left the buffer and the
  // kernel. Telnet answers are not the door's output: a reply to the client's negotiation,
  // sent just before the probe, must not keep the probe from going out.
  bool doorOutputGone();
  void updateWatch();
  DriverStatus answer();
  void idle();

  std::unique_ptr<LinkChannel> channel_;
  LinkOptions options_;
  std::string name_;
  std::unique_ptr<TelnetFilter> telnet_;
  Utf8Decoder utf8_;

  std::unique_ptr<Queue> transmit_;  // the door's bytes, not yet encoded for the wire
  std::unique_ptr<Queue> receive_;   // the caller's bytes, decoded
  // Bytes on their way to the descriptor: one encoded chunk of the door's output, or the telnet
  // answers. unitEnds_ holds where each door byte's encoding ends, so that a purge can drop the
  // rest of a chunk without cutting a character or an escaped 0xFF in two.
  std::string wire_;
  std::size_t wireSent_ = 0;
  std::vector<std::uint32_t> unitEnds_;
  std::string control_;                         // telnet answers waiting for the wire; never purged
  std::string scratch_, decoded_, characters_;  // reused on every move

  bool inService_ = false;
  bool unusable_ = false;  // open failed: the port has no line
  bool lost_ = false;
  bool polling_ = false;            // the previous request was a status request too
  DriverStatus last_, beforeLast_;  // the answers the last two status requests gave
  bool doorBytesInKernel_ = false;  // door bytes written since the kernel's queue was last empty
  bool watchIn_ = false, watchOut_ = false, watching_ = false;
};
