#pragma once
// A serial driver that serves one port to a scripted caller, for tests: it answers every request
// as a FOSSIL driver would, from its own transmit and receive buffers, on the clock of os() (the
// hand-advanced one in tests, so timed waits cost nothing).
//
// - Detection and initialise answer the signature (0x1954 unless set otherwise).
// - Status: line 0x01 while received bytes wait, 0x20 while the transmit buffer has room, 0x40
//   while it is empty; modem 0x08 always, plus 0x80 while the caller is connected.
// - The transmit buffer (4 KiB unless set) drains onto the line at the drain rate; at rate 0 every
//   byte goes out the moment it is queued. Purging drops what has not gone out.
// - The idle rule: a status request whose answer is the one given last time for that port waits
//   os().idleWait(idle step) and answers afresh, so busy polling moves the clock on; receive() on
//   an empty buffer waits the same way until a byte comes, and answers 0 once the caller is gone
//   or nothing more can come.
// - Lowering DTR hangs the caller up; carrier, once lost, stays lost. Bytes that drain after that
//   reach nobody. Deinitialise changes nothing on the line.
// - Request 13h shows the byte on the local console with putChar.
//
// The caller: bytes sent at given moments or once it has received a given text, a hang-up likewise,
// and optionally an ANSI terminal that answers the cursor-position request ESC [6n.
// Every request is recorded (with its port and argument), and so is every byte the caller got.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "serial/fossil_driver.h"

enum class DriverRequest : std::uint8_t {
  Initialise,    // 04h
  Deinitialise,  // 05h
  SetDtr,        // 06h
  PurgeOutput,   // 09h
  PurgeInput,    // 0Ah
  Status,        // 03h
  Receive,       // 02h
  Transmit,      // 01h
  WriteBlock,    // 19h
  WriteScreen,   // 13h
};

struct RecordedRequest {
  DriverRequest request = DriverRequest::Status;
  std::uint16_t port = 0;  // 0 for WriteScreen, which takes no port
  // SetDtr: the state; Transmit and WriteScreen: the byte; WriteBlock: the count asked for;
  // Receive: the byte answered; otherwise 0.
  std::uint16_t argument = 0;
  friend bool operator==(const RecordedRequest&, const RecordedRequest&) = default;
};

// "status(1)", "write(1,27)", "block(1,18)", "screen(65)": one request as the logs show it.
std::string describe(const RecordedRequest& request);
std::ostream& operator<<(std::ostream& out, const RecordedRequest& request);

class SimulatedDriver final : public FossilDriver {
 public:
  static constexpr std::uint64_t kDefaultIdleStep = 1000;  // microseconds

  explicit SimulatedDriver(std::uint16_t callerPort = 0);

  // The driver.
  void setSignature(std::uint16_t answer);          // a plain serial service answers something else
  void setTransmitBufferSize(std::size_t bytes);    // at least 1
  void setDrainRate(std::uint32_t bytesPerSecond);  // 0: instant
  void setIdleStep(std::uint64_t micros);

  // The caller. Times are on os()'s clock; "after" counts from the moment the text was received.
  // Texts waited for are looked for in order: each one only in what came after the previous.
  void answerCursorRequests(std::string reply = "\x1b[24;80R", std::uint64_t latencyMicros = 20000);
  void callerSends(std::string_view bytes);  // now
  void callerSendsAt(std::uint64_t micros, std::string_view bytes);
  void callerSendsAfter(std::string_view seen, std::string_view bytes, std::uint64_t delayMicros = 0);
  void hangUp();  // now
  void hangUpAt(std::uint64_t micros);
  void hangUpAfter(std::string_view seen, std::uint64_t delayMicros = 0);

  // What happened.
  const std::vector<RecordedRequest>& requests() const { return requests_; }
  // The requests as text, one describe() each, separated by blanks; statuses left out on request.
  std::string requestLog(bool withStatus = true) const;
  const std::string& callerReceived() const { return received_; }  // what reached the caller
  const std::string& handedOver() const { return handedOver_; }    // every byte the door queued
  bool connected() const { return connected_; }
  bool dtrLowered() const { return dtrLowered_; }
  std::size_t transmitPending() const { return transmit_.size(); }
  std::size_t receivePending() const { return receive_.size(); }
  // How many requests had been made (the one that found the caller gone included) when the
  // caller hung up or DTR was lowered; 0 while connected.
  std::size_t requestsAtHangUp() const { return requestsAtHangUp_; }
  // Lets the clock run until the transmit buffer is empty (tests that look at the end result).
  void drainAll();

  // The requests.
  std::uint16_t initialise(std::uint16_t port) override;
  void deinitialise(std::uint16_t port) override;
  void setDtr(std::uint16_t port, std::uint8_t state) override;
  void purgeOutput(std::uint16_t port) override;
  void purgeInput(std::uint16_t port) override;
  DriverStatus status(std::uint16_t port) override;
  std::uint8_t receive(std::uint16_t port) override;
  std::uint16_t transmit(std::uint16_t port, std::uint8_t ch) override;
  std::uint16_t writeBlock(std::uint16_t port, const std::uint8_t* bytes, std::uint16_t count) override;
  void writeScreen(std::uint8_t ch) override;

 private:
  struct Action {
    bool hangUp = false;
    std::string bytes;  // sent by the caller unless hangUp
  };
  struct Trigger {
    std::string seen;
    std::uint64_t delay = 0;
    Action action;
  };

  void record(DriverRequest request, std::uint16_t port, std::uint16_t argument = 0);
  // Brings the line up to the clock: drains, and runs the caller's timed actions in order.
  void update();
  void drainUntil(std::uint64_t micros);
  void deliver(std::uint8_t byte, std::uint64_t micros);
  void perform(const Action& action);
  void disconnect();
  DriverStatus currentStatus(std::uint16_t port) const;
  std::size_t room() const;

  std::uint16_t callerPort_;
  std::uint16_t signature_ = kDriverSignature;
  std::size_t transmitSize_ = 4096;
  std::uint32_t drainRate_ = 0;
  std::uint64_t idleStep_ = kDefaultIdleStep;

  bool answersCursorRequests_ = false;
  std::string cursorReply_;
  std::uint64_t cursorLatency_ = 0;

  std::deque<std::uint8_t> transmit_;
  std::deque<std::uint8_t> receive_;
  std::uint64_t drainedUntil_ = 0;  // the clock reading the line has been brought up to
  std::uint64_t drainCredit_ = 0;   // byte-microseconds towards the next byte on the line
  bool connected_ = true;
  bool dtrLowered_ = false;
  std::size_t requestsAtHangUp_ = 0;

  std::multimap<std::uint64_t, Action> timed_;
  std::deque<Trigger> triggers_;
  std::size_t searchFrom_ = 0;  // where the next awaited text may begin in received_

  std::map<std::uint16_t, DriverStatus> lastStatus_;
  std::vector<RecordedRequest> requests_;
  std::string received_;
  std::string handedOver_;
};
