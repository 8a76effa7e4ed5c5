#pragma once
// One COM port served by a real link: the driver's own transmit and receive buffers, telnet and
// UTF-8 on the way, and the rules of each driver request (see fossil_driver.h) on top of a raw
// LinkChannel.
//
// Bytes move when the door makes a request and whenever the door waits: the link watches its
// descriptors, and every wait (an idle poll, a sleep) serves them as a DOS driver's interrupts
// did, reading what the caller sends, answering telnet negotiation, writing what is queued.
// Transmit and block write only queue (a screen leaves in a few full writes, not a call per
// byte); status, receive, the purges and the waits write it. A status request that moves nothing
// and finds the answer it gave last follows the idle rule (platform/idle_rule.h): it blocks
// until the line, the operator's terminal or a signal has something, or the next moment that
// matters (the door's own due moment, a look at a modem's DCD once a second, a kernel queue
// that tells nobody when it empties).
//
// The caller's bytes reach the receive buffer as whole keys (key_assembler.h): a status request
// says input is there as soon as part of one has come, and receive then waits the short gap the
// rest may take.
//
// A requested break (Ctrl-C, SIGTERM) ends every wait here at once: transmit and block write
// then swallow what they are given and output counts as gone, so the door reaches the console
// call that ends the run.
//
// Carrier is DCD where the line has modem lines; elsewhere it is there until the connection ends
// (end of input, hang-up, an error, SIGHUP, or DTR lowered by the door), and once lost it stays
// lost. A lost line swallows what is sent to it and its polls never wait, so no request can hang
// on a caller who is gone. SIGHUP drops the line at once (a socket is shut down), and so does
// lowering DTR on a line already lost: a caller still connected is never left on a dead door.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "serial/fossil_driver.h"
#include "serial/key_assembler.h"
#include "serial/link_channel.h"
#include "serial/telnet_filter.h"
#include "serial/utf8_codec.h"

struct LinkOptions {
  bool telnet = false;
  bool utf8 = false;  // the caller's terminal expects UTF-8 instead of CP437
  // On telnet: the client is asked for its terminal type, and the answer (terminal_types.h)
  // decides the encoding, `utf8` until then. It is settled for the call at the first door byte
  // the two encodings write differently, so a screen never changes encoding half way.
  bool byTerminalType = false;
};

class LinkPort final : public DescriptorWatcher {
 public:
  static constexpr std::size_t kTransmitSize = 4096;  // as a DOS serial driver had
  static constexpr std::size_t kReceiveSize = 4096;
  // Telnet answers queued for a caller who does not read them: past this the caller is not read
  // either (the kernel and TCP then hold the flood back), so a flood of negotiation cannot grow
  // the door's memory.
  static constexpr std::size_t kControlLimit = 4096;
  // DCD comes from no descriptor: a waiting door looks at it this often.
  static constexpr std::uint64_t kCarrierCheckMicros = 1000000;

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

  // A wait found a descriptor ready: moves what can move.
  bool serve() override;
  // The door sleeps: what the kernel keeps back of a run of output leaves now.
  void sleepBegins() override;
  // Telnet answers not yet written (at most kControlLimit and one read's answers).
  std::size_t controlQueued() const { return control_.size() + (unitEnds_.empty() ? wire_.size() - wireSent_ : 0); }

 private:
  class Queue;  // a byte queue with a fixed capacity

  bool carrier();
  bool live() const { return inService_ && !lost_; }
  void lose();
  bool readable() const;
  bool move();
  bool flush();
  bool fill();
  void takeIn(const std::uint8_t* raw, std::size_t count);
  // The caller's terminal type has come, or the door is about to write its first byte that the
  // encodings tell apart: the line's encoding is fixed for the call.
  void settleEncoding(bool byAnswer);
  bool encodeNext();
  bool ownOutputEmpty() const;
  // Output-empty as the door sees it: every byte it handed over has left the buffer, and the
  // kernel holds no more than it lets a drain leave behind (a few segments on TCP, so
  // that a slow line's small lines share segments). Telnet answers are not the door's output: a reply
  // to the client's negotiation, sent just before the probe, must not keep the probe from going
  // out.
  bool doorOutputGone();
  // Before a hang-up: lets what a drain left in the kernel leave whole, within the release's
  // bound, unless the caller goes or the run is stopping.
  void settleKernelOutput();
  // Door bytes about to be written: from the second write of a run of output (only drains since
  // the first) the kernel joins short lines into full segments (holdSmallWrites).
  void joinOutputRun();
  // The door does something else than write and drain: what the kernel keeps back leaves now,
  // and the next write leaves at once.
  void endOutputRun();
  void updateWatch();
  DriverStatus answer();
  // Waits for news on the line, until the next moment this link must look again by itself.
  void idle();

  std::unique_ptr<LinkChannel> channel_;
  LinkOptions options_;
  std::string name_;
  std::unique_ptr<TelnetFilter> telnet_;
  Utf8Decoder utf8_;
  KeyAssembler keys_;
  bool utf8Line_ = false;          // the encoding in use
  bool encodingSettled_ = true;    // false while a telnet client's terminal type may still decide it

  std::unique_ptr<Queue> transmit_;  // the door's bytes, not yet encoded for the wire
  std::unique_ptr<Queue> receive_;   // the caller's bytes, decoded
  // Bytes on their way to the descriptor: one encoded chunk of the door's output, or the telnet
  // answers. unitEnds_ holds where each door byte's encoding ends, so that a purge can drop the
  // rest of a chunk without cutting a character or an escaped 0xFF in two.
  std::string wire_;
  std::size_t wireSent_ = 0;
  std::vector<std::uint32_t> unitEnds_;
  std::string control_;                         // telnet answers waiting for the wire; never purged
  std::string scratch_, decoded_, characters_, keyBytes_;  // reused on every move

  bool inService_ = false;
  bool unusable_ = false;  // open failed: the port has no line
  bool lost_ = false;
  bool modemLines_ = false;          // carrier is DCD: looked at by time, not by descriptor
  DriverStatus last_;                // the answer the last status request gave
  bool doorBytesInKernel_ = false;   // door bytes written since the kernel's queue was last empty
  std::uint64_t recheckMicros_ = 0;  // the next look at a kernel queue that tells nobody
  bool watchIn_ = false, watchOut_ = false, watching_ = false;
  bool outputRun_ = false;  // door bytes written, and since then nothing but drains
  bool holding_ = false;    // the channel keeps short writes back (holdSmallWrites)
  bool toldGone_ = false;   // the last status said output is gone, and nothing was handed over since
};
