// The simulated driver: the line is brought up to the clock at every request, byte by byte, so
// that the caller's reactions (a cursor report, a key, a hang-up) happen at the moment the caller
// has received what it reacts to, and not a batch later.
#include "serial/simulated_driver.h"

#include <algorithm>

#include "display/console.h"
#include "platform/os_services.h"

namespace {

// What one byte costs in drainCredit_: at a rate of R bytes per second each microsecond earns R,
// so whole numbers suffice and no fraction of a byte time is lost.
constexpr std::uint64_t kMicrosPerSecond = 1000000;
constexpr std::string_view kCursorRequest = "\x1b[6n";

const char* requestName(DriverRequest request) {
  switch (request) {
    case DriverRequest::Initialise:
      return "init";
    case DriverRequest::Deinitialise:
      return "deinit";
    case DriverRequest::SetDtr:
      return "dtr";
    case DriverRequest::PurgeOutput:
      return "purgeOut";
    case DriverRequest::PurgeInput:
      return "purgeIn";
    case DriverRequest::Status:
      return "status";
    case DriverRequest::Receive:
      return "read";
    case DriverRequest::Transmit:
      return "write";
    case DriverRequest::WriteBlock:
      return "block";
    case DriverRequest::WriteScreen:
      return "screen";
  }
  return "?";
}

bool endsWith(const std::string& text, std::string_view tail) {
  // The length is compared first: with a text shorter than the tail the subtraction would wrap and
  // substr would throw.
  return text.size() >= tail.size() && std::string_view(text).substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::string describe(const RecordedRequest& request) {
  std::string text = requestName(request.request);
  switch (request.request) {
    case DriverRequest::SetDtr:
    case DriverRequest::Transmit:
    case DriverRequest::WriteBlock:
    case DriverRequest::Receive:
      return text + "(" + std::to_string(request.port) + "," + std::to_string(request.argument) + ")";
    case DriverRequest::WriteScreen:
      return text + "(" + std::to_string(request.argument) + ")";
    default:
      return text + "(" + std::to_string(request.port) + ")";
  }
}

std::ostream& operator<<(std::ostream& out, const RecordedRequest& request) { return out << describe(request); }

// The first clock reading is taken here and drainedUntil_ never moves back, so the os() clock of
// the run must be in place before the driver is built.
SimulatedDriver::SimulatedDriver(std::uint16_t callerPort)
    : callerPort_(callerPort), drainedUntil_(os().monotonicMicros()) {}

void SimulatedDriver::setSignature(std::uint16_t answer) { signature_ = answer; }
// A size of 0 would leave room() at 0 for good, and transmit() would wait forever.
void SimulatedDriver::setTransmitBufferSize(std::size_t bytes) { transmitSize_ = std::max<std::size_t>(bytes, 1); }
void SimulatedDriver::setDrainRate(std::uint32_t bytesPerSecond) {
  // The time up to now is settled at the old rate before the new one applies.
  update();
  drainRate_ = bytesPerSecond;
  drainCredit_ = 0;
}
// At least 1, so that every wait aims past the present moment and the polling loops move on.
void SimulatedDriver::setIdleStep(std::uint64_t micros) { idleStep_ = std::max<std::uint64_t>(micros, 1); }

void SimulatedDriver::answerCursorRequests(std::string reply, std::uint64_t latencyMicros) {
  answersCursorRequests_ = true;
  cursorReply_ = std::move(reply);
  cursorLatency_ = latencyMicros;
}

void SimulatedDriver::callerSends(std::string_view bytes) {
  // Bytes and timed actions already due come first; what the caller sends now queues up behind
  // them.
  update();
  perform(Action{false, std::string(bytes)});
}

void SimulatedDriver::callerSendsAt(std::uint64_t micros, std::string_view bytes) {
  // A moment already past is not refused: the action runs at the next update(). Actions for the
  // same moment run in the order they were added.
  timed_.emplace(micros, Action{false, std::string(bytes)});
}

void SimulatedDriver::callerSendsAfter(std::string_view seen, std::string_view bytes, std::uint64_t delayMicros) {
  // With no text awaited, the search starts at what arrives from now on. While others still wait,
  // searchFrom_ belongs to the first of them and must stay.
  if (triggers_.empty()) searchFrom_ = received_.size();
  triggers_.push_back(Trigger{std::string(seen), delayMicros, Action{false, std::string(bytes)}});
}

void SimulatedDriver::hangUp() {
  update();
  disconnect();
}

void SimulatedDriver::hangUpAt(std::uint64_t micros) { timed_.emplace(micros, Action{true, {}}); }

void SimulatedDriver::hangUpAfter(std::string_view seen, std::uint64_t delayMicros) {
  if (triggers_.empty()) searchFrom_ = received_.size();
  triggers_.push_back(Trigger{std::string(seen), delayMicros, Action{true, {}}});
}

std::string SimulatedDriver::requestLog(bool withStatus) const {
  std::string log;
  for (const RecordedRequest& request : requests_) {
    if (!withStatus && request.request == DriverRequest::Status) continue;
    // Tested on the log and not on the index, so a status left out at the start leaves no leading
    // blank.
    if (!log.empty()) log += ' ';
    log += describe(request);
  }
  return log;
}

void SimulatedDriver::drainAll() {
  update();
  while (!transmit_.empty()) {
    os().idleWait(os().monotonicMicros() + idleStep_);
    update();
  }
}

std::uint16_t SimulatedDriver::initialise(std::uint16_t port) {
  // Recorded before update(), so that a hang-up which this update brings about already counts this
  // request in requestsAtHangUp_.
  record(DriverRequest::Initialise, port);
  update();
  return signature_;
}

void SimulatedDriver::deinitialise(std::uint16_t port) {
  record(DriverRequest::Deinitialise, port);
  update();
}

void SimulatedDriver::setDtr(std::uint16_t port, std::uint8_t state) {
  record(DriverRequest::SetDtr, port, state);
  update();
  if (port == callerPort_ && state == 0) {
    dtrLowered_ = true;
    disconnect();  // the modem hangs up
  }
}

void SimulatedDriver::purgeOutput(std::uint16_t port) {
  record(DriverRequest::PurgeOutput, port);
  // Bytes whose time had come still reach the caller; only the remainder is dropped below.
  update();
  if (port != callerPort_) return;
  transmit_.clear();
  drainCredit_ = 0;
}

void SimulatedDriver::purgeInput(std::uint16_t port) {
  record(DriverRequest::PurgeInput, port);
  update();
  if (port == callerPort_) receive_.clear();
}

DriverStatus SimulatedDriver::status(std::uint16_t port) {
  record(DriverRequest::Status, port);
  update();
  DriverStatus answer = currentStatus(port);
  const auto last = lastStatus_.find(port);
  // A port's first status request has no entry here and is answered without a wait.
  if (last != lastStatus_.end() && last->second.line == answer.line && last->second.modem == answer.modem) {
    // Nothing new since the last answer: wait a little, as the real links do, and look again.
    os().idleWait(os().monotonicMicros() + idleStep_);
    update();
    answer = currentStatus(port);
  }
  // The answer after the wait is the one kept, so the next request is compared with what the door
  // last saw.
  lastStatus_[port] = answer;
  return answer;
}

std::uint8_t SimulatedDriver::receive(std::uint16_t port) {
  update();
  // Any other port answers 0 at once, as nothing can arrive there.
  if (port == callerPort_) {
    // Something can still arrive only from the caller's script or as an answer to output.
    while (receive_.empty() && connected_ && (!timed_.empty() || !transmit_.empty())) {
      os().idleWait(os().monotonicMicros() + idleStep_);
      update();
    }
  }
  std::uint8_t byte = 0;
  if (port == callerPort_ && !receive_.empty()) {
    byte = receive_.front();
    receive_.pop_front();
  }
  // Recorded at the end, unlike the other requests, because the log shows the byte answered.
  record(DriverRequest::Receive, port, byte);
  return byte;
}

std::uint16_t SimulatedDriver::transmit(std::uint16_t port, std::uint8_t ch) {
  record(DriverRequest::Transmit, port, ch);
  update();
  if (port == callerPort_) {
    while (room() == 0) {  // only with a finite rate, so the line always makes room in the end
      os().idleWait(os().monotonicMicros() + idleStep_);
      update();
    }
    handedOver_ += static_cast<char>(ch);
    if (drainRate_ == 0) {
      deliver(ch, os().monotonicMicros());
    } else {
      transmit_.push_back(ch);
    }
  }
  const DriverStatus now = currentStatus(port);
  // The line status goes in the high byte: 0x60 and 0x08 give 0x6008.
  return static_cast<std::uint16_t>(now.line << 8 | now.modem);
}

std::uint16_t SimulatedDriver::writeBlock(std::uint16_t port, const std::uint8_t* bytes, std::uint16_t count) {
  record(DriverRequest::WriteBlock, port, count);
  update();
  if (port != callerPort_) return count;  // nothing is on that port's line
  // Never waits: with 4000 of 4096 bytes queued, a block of 200 has 96 taken, and the caller must
  // offer the rest again. The minimum is formed before narrowing, since room() may exceed 16 bits.
  const auto taken = static_cast<std::uint16_t>(std::min<std::size_t>(count, room()));
  const std::uint64_t now = os().monotonicMicros();
  for (std::uint16_t i = 0; i < taken; ++i) {
    handedOver_ += static_cast<char>(bytes[i]);
    if (drainRate_ == 0) {
      deliver(bytes[i], now);
    } else {
      transmit_.push_back(bytes[i]);
    }
  }
  return taken;
}

void SimulatedDriver::writeScreen(std::uint8_t ch) {
  record(DriverRequest::WriteScreen, 0, ch);
  putChar(ch);
}

void SimulatedDriver::record(DriverRequest request, std::uint16_t port, std::uint16_t argument) {
  requests_.push_back(RecordedRequest{request, port, argument});
}

// Goes forward in stages, each ending at the next timed action or at the clock. With a hang-up set
// for 5000 and the clock at 9000, bytes that leave the line by 5000 still reach the caller and
// later ones do not. Each pass either uses up an action or moves drainedUntil_, so the loop ends.
void SimulatedDriver::update() {
  const std::uint64_t now = os().monotonicMicros();
  for (;;) {
    std::uint64_t until = now;
    if (!timed_.empty()) until = std::min(until, timed_.begin()->first);
    drainUntil(until);  // stops early when a byte on the line makes the caller act
    if (!timed_.empty() && timed_.begin()->first <= drainedUntil_) {
      const auto node = timed_.extract(timed_.begin());
      perform(node.mapped());
      continue;
    }
    if (drainedUntil_ >= now) return;
  }
}

void SimulatedDriver::drainUntil(std::uint64_t micros) {
  if (micros <= drainedUntil_) return;
  if (drainRate_ == 0 || transmit_.empty()) {
    drainCredit_ = 0;  // an idle line saves nothing up for later bytes
    drainedUntil_ = micros;
    return;
  }
  // drainCredit_ counts byte-microseconds: a byte leaves each time it reaches one second's worth.
  while (!transmit_.empty()) {
    const std::uint64_t missing = kMicrosPerSecond - drainCredit_;
    // Rounded up to whole microseconds; the surplus stays in drainCredit_. At 3 bytes per second
    // the first byte takes 333334 and leaves a credit of 2, the next two take 333333 each, and
    // three bytes make exactly one second.
    const std::uint64_t need = (missing + drainRate_ - 1) / drainRate_;
    if (drainedUntil_ + need > micros) break;
    drainedUntil_ += need;
    drainCredit_ = drainCredit_ + need * drainRate_ - kMicrosPerSecond;
    const std::uint8_t byte = transmit_.front();
    transmit_.pop_front();
    deliver(byte, drainedUntil_);
    // Leaves drainedUntil_ at this byte's moment, so update() runs the action before another byte
    // goes out.
    if (!timed_.empty() && timed_.begin()->first <= drainedUntil_) return;
  }
  if (transmit_.empty()) {
    drainCredit_ = 0;
  } else {
    // The part of a byte time already spent is kept: at 1000 bytes per second, 2500 microseconds
    // send two bytes and save 500000, so the third needs only 500 more.
    drainCredit_ += (micros - drainedUntil_) * drainRate_;
  }
  drainedUntil_ = micros;
}

void SimulatedDriver::deliver(std::uint8_t byte, std::uint64_t micros) {
  if (!connected_) return;  // drained onto a dead line
  received_ += static_cast<char>(byte);
  // Looks at everything received so far, so a request split over several writes is recognised too.
  // The answer is timed from the byte's own moment, which may lie before the clock.
  if (answersCursorRequests_ && endsWith(received_, kCursorRequest)) {
    timed_.emplace(micros + cursorLatency_, Action{false, cursorReply_});
  }
  while (!triggers_.empty()) {
    const Trigger& next = triggers_.front();
    // The awaited text must lie wholly behind searchFrom_: after "ab" has been matched, a wait for
    // "b" needs a new b and cannot reuse the old one.
    if (received_.size() < searchFrom_ + next.seen.size() || !endsWith(received_, next.seen)) break;
    timed_.emplace(micros + next.delay, next.action);
    searchFrom_ = received_.size();
    // Removed last, because next refers to this very element.
    triggers_.pop_front();
  }
}

// Timed actions outlive a hang-up, but then have no effect: bytes are dropped here and
// disconnect() returns at once.
void SimulatedDriver::perform(const Action& action) {
  if (action.hangUp) {
    disconnect();
  } else if (connected_) {
    receive_.insert(receive_.end(), action.bytes.begin(), action.bytes.end());
  }
}

void SimulatedDriver::disconnect() {
  // Only the first loss counts, so requestsAtHangUp_ is not overwritten. Bytes already in receive_
  // stay and can still be read.
  if (!connected_) return;
  connected_ = false;
  requestsAtHangUp_ = requests_.size();
  triggers_.clear();
}

DriverStatus SimulatedDriver::currentStatus(std::uint16_t port) const {
  if (port != callerPort_) return DriverStatus{0x60, 0x08};  // an idle port with nobody on it
  DriverStatus answer;
  if (!receive_.empty()) answer.line |= 0x01;
  // A partly filled buffer shows 0x20 without 0x40, a full one neither.
  if (room() > 0) answer.line |= 0x20;
  if (transmit_.empty()) answer.line |= 0x40;
  answer.modem = connected_ ? 0x88 : 0x08;
  return answer;
}

std::size_t SimulatedDriver::room() const {
  // The buffer size can be set below what is already queued; the comparison then gives 0 where the
  // subtraction would wrap.
  return transmit_.size() < transmitSize_ ? transmitSize_ - transmit_.size() : 0;
}
