#include "serial/link_port.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/idle_rule.h"
#include "platform/os_services.h"
#include "platform/signals.h"
#include "serial/link_queue.h"
#include "serial/terminal_types.h"

namespace {

constexpr std::size_t kPurgeBudget = 64 * 1024;      // a purge reads at most this much of a flood
constexpr std::uint64_t kReleaseMicros = 2'000'000;  // the last bytes' chance to leave at release
// A pipe or a local socket says how much its reader has not taken, but not when that becomes
// nothing: it is looked at again after a short interval that doubles up to once a second, so a
// quick reader costs the drain microseconds and a stalled one next to nothing.
constexpr std::uint64_t kFirstRecheckMicros = 10;
constexpr std::uint64_t kLongestRecheckMicros = 1'000'000;

bool same(const DriverStatus& a, const DriverStatus& b) { return a.line == b.line && a.modem == b.modem; }

}  // namespace

LinkPort::LinkPort(std::unique_ptr<LinkChannel> channel, LinkOptions options, std::string name)
    : channel_(std::move(channel)),
      options_(options),
      name_(std::move(name)),
      utf8Line_(options.utf8),
      encodingSettled_(!(options.telnet && options.byTerminalType)),
      transmit_(std::make_unique<Queue>(kTransmitSize)),
      receive_(std::make_unique<Queue>(kReceiveSize)) {}

LinkPort::~LinkPort() {
  if (!inService_) return;
  flush();  // what is queued still gets its one chance, as from a resident driver; no waiting
  channel_->watch(nullptr, false, false);
  channel_->release();
}

void LinkPort::initialise() {
  noteActivity();
  if (inService_ || unusable_) return;
  std::string reason;
  if (!channel_->open(reason)) {
    // The port then has no line: the run finds no carrier, and the sysop's log says why.
    unusable_ = true;
    std::fprintf(stderr, "vorantis: %s: %s\n", name_.c_str(), reason.c_str());
    return;
  }
  inService_ = true;
  watching_ = false;
  modemLines_ = channel_->modemCarrier().has_value();
  if (options_.telnet) {
    if (!telnet_) telnet_ = std::make_unique<TelnetFilter>(!encodingSettled_);
    telnet_->start(control_);
  }
  move();
}

void LinkPort::deinitialise() {
  noteActivity();
  if (!inService_) return;
  if (live()) endOutputRun();
  // What the door handed over still goes out, but neither a stalled caller nor a stop can hold
  // the door here.
  const std::uint64_t deadline = os().monotonicMicros() + kReleaseMicros;
  {
    const DueMoment due(deadline);
    while (carrier() && !breakRequested() && !ownOutputEmpty() && os().monotonicMicros() < deadline) {
      if (!move() && !ownOutputEmpty()) idle();
    }
  }
  channel_->watch(nullptr, false, false);
  channel_->release();
  inService_ = false;
  watching_ = false;
}

void LinkPort::setDtr(bool raise) {
  noteActivity();
  // A line already lost is still hung up: the caller's socket may be connected all the same (a
  // SIGHUP from the board, a caller who only stopped sending), and a 99 must drop it.
  if (!inService_) return;
  if (raise) {
    if (live()) channel_->raiseDtr();
    return;
  }
  // A drain may leave a few segments unsent in a TCP socket's kernel queue (see doorOutputGone):
  // after a drain, they still leave before the line goes down. A caller's key arriving after the
  // hang-up, or left unread at the last close, would otherwise reset the connection and drop the
  // goodbye's last lines with them.
  if (live()) endOutputRun();
  if (live() && doorOutputGone()) settleKernelOutput();
  // The line goes down: what is still buffered can never be sent.
  transmit_->clear();
  wire_.clear();
  wireSent_ = 0;
  unitEnds_.clear();
  control_.clear();
  if (!channel_->lowerDtr()) lose();  // no modem lines: dropped from our side, for good
  updateWatch();
}

void LinkPort::settleKernelOutput() {
  channel_->drainWhole();
  if (channel_->kernelOutputDrained()) return;
  doorBytesInKernel_ = true;
  updateWatch();
  const std::uint64_t deadline = os().monotonicMicros() + kReleaseMicros;
  const DueMoment due(deadline);
  while (carrier() && !breakRequested() && !doorOutputGone() && os().monotonicMicros() < deadline) {
    if (!move()) idle();
  }
}

void LinkPort::purgeOutput() {
  noteActivity();
  if (live()) endOutputRun();
  transmit_->clear();
  if (!unitEnds_.empty()) {
    // Keep the rest of the character being written, drop every one after it.
    const auto unit = std::lower_bound(unitEnds_.begin(), unitEnds_.end(), wireSent_);
    if (unit != unitEnds_.end()) {
      wire_.resize(*unit);
      unitEnds_.erase(unit + 1, unitEnds_.end());
    }
  }
  // The kernel's copy may hold half an escaped 0xFF, which would turn the next byte into a
  // command: a telnet link leaves it alone.
  if (live() && !options_.telnet) channel_->discardKernelOutput();
  updateWatch();
}

void LinkPort::purgeInput() {
  noteActivity();
  if (live()) {
    endOutputRun();
    if (!options_.telnet) channel_->discardKernelInput();
    // What has arrived by now goes too. It is read through the filters, so that a telnet
    // command the purge cuts in two is still understood as one.
    std::uint8_t raw[4096];
    for (std::size_t budget = kPurgeBudget; budget > 0 && live() && control_.size() < kControlLimit;) {
      receive_->clear();
      const IoResult got = channel_->read(raw, std::min(sizeof raw, budget));
      if (got.bytes > 0) takeIn(raw, got.bytes);
      if (got.ended) lose();
      if (got.bytes == 0) break;
      budget -= got.bytes;
    }
    if (!control_.empty()) flush();
  }
  receive_->clear();
  utf8_.reset();
  keys_.purge();
  updateWatch();
}

DriverStatus LinkPort::status() {
  const bool askedAgain = toldGone_;
  const bool moved = move();
  DriverStatus now = answer();
  const auto gone = [](const DriverStatus& s) { return (s.line & 0x40) != 0; };
  // A drain stops asking at the first answer that output is gone. Asked again with nothing
  // handed over since, the door is waiting for something else (a key, the carrier, a turn's
  // end): the lines that would have joined what the kernel keeps back are not coming.
  if (askedAgain && gone(now)) endOutputRun();
  if (moved || !same(now, last_)) {
    noteActivity();
  } else if (live() && pollFoundNothing()) {  // a lost line has nothing more to wait for
    if (gone(now)) endOutputRun();  // waiting, and not for output: nothing more joins the run
    idle();
    move();
    now = answer();
  }
  last_ = now;
  toldGone_ = gone(now);
  return now;
}

std::uint8_t LinkPort::receive() {
  noteActivity();
  for (;;) {
    if (!receive_->empty()) {
      const std::uint8_t byte = receive_->pop();
      updateWatch();
      return byte;
    }
    if (move()) continue;
    // Nothing will ever come, or the run is stopping: waiting would hang the door.
    if (!carrier() || breakRequested()) return 0;
    endOutputRun();
    idle();
  }
}

std::uint16_t LinkPort::transmit(std::uint8_t ch) {
  noteActivity();
  while (transmit_->room() == 0 && carrier() && !breakRequested()) {
    if (move()) continue;
    idle();  // woken as soon as the descriptor takes bytes again
  }
  // Every byte of a screen comes this way: only queued here, the answer made from what is known.
  const bool up = carrier();
  if (up && transmit_->room() > 0) {
    transmit_->push(reinterpret_cast<const char*>(&ch), 1);
    toldGone_ = false;
    updateWatch();
  }
  const std::uint8_t line =
      static_cast<std::uint8_t>((transmit_->room() > 0 ? 0x20 : 0) | (!up || breakRequested() ? 0x60 : 0));
  return static_cast<std::uint16_t>(line << 8 | (up ? 0x88 : 0x08));
}

std::uint16_t LinkPort::writeBlock(const std::uint8_t* bytes, std::uint16_t count) {
  if (!carrier() || breakRequested()) return count;  // a dead line, or a stop, swallows everything
  if (transmit_->room() < count) move();             // make room by writing what is queued
  const auto taken = static_cast<std::uint16_t>(std::min<std::size_t>(count, transmit_->room()));
  // Taking nothing is no news: the door's retries then wait like any poll.
  if (taken > 0 || count == 0) noteActivity();
  transmit_->push(reinterpret_cast<const char*>(bytes), taken);
  if (taken > 0) toldGone_ = false;
  updateWatch();
  return taken;
}

void LinkPort::sleepBegins() {
  if (live()) endOutputRun();
}

bool LinkPort::serve() {
  if (!live()) return false;
  const bool wasInKernel = doorBytesInKernel_;
  bool news = move();
  if (live()) doorOutputGone();  // clears the flag once the kernel's queue has emptied
  news |= wasInKernel && !doorBytesInKernel_;
  updateWatch();
  return news || !live();
}

bool LinkPort::carrier() {
  if (!live()) return false;
  if (hangUpSignalled()) {
    // The board says the line is gone: make it so, for a caller still connected.
    channel_->lowerDtr();
    lose();
    return false;
  }
  return channel_->modemCarrier().value_or(true);
}

void LinkPort::lose() {
  lost_ = true;
  outputRun_ = holding_ = toldGone_ = false;
  transmit_->clear();
  wire_.clear();
  wireSent_ = 0;
  unitEnds_.clear();
  control_.clear();
  noteLineDropped();
  updateWatch();
}

bool LinkPort::move() {
  if (!live()) return false;
  bool moved = flush();
  moved |= fill();
  if (!control_.empty()) moved |= flush();  // answers to the negotiation that just came in
  updateWatch();
  return moved;
}

bool LinkPort::flush() {
  bool moved = false;
  while (live()) {
    if (wireSent_ == wire_.size() && !encodeNext()) break;
    // Telnet answers about to join a kernel queue that the door's bytes have left already:
    // from now on that queue holds none of the door's output.
    if (unitEnds_.empty() && doorBytesInKernel_ && channel_->kernelOutputDrained()) doorBytesInKernel_ = false;
    if (!unitEnds_.empty()) joinOutputRun();
    const IoResult put =
        channel_->write(reinterpret_cast<const std::uint8_t*>(wire_.data()) + wireSent_, wire_.size() - wireSent_);
    if (put.ended) {
      lose();
      return true;
    }
    if (put.bytes == 0) break;
    wireSent_ += put.bytes;
    if (!unitEnds_.empty()) {
      doorBytesInKernel_ = true;
      recheckMicros_ = kFirstRecheckMicros;
    }
    moved = true;
  }
  return moved;
}

bool LinkPort::encodeNext() {
  wire_.clear();
  wireSent_ = 0;
  unitEnds_.clear();
  if (!control_.empty()) {
    wire_.swap(control_);
    return true;
  }
  if (transmit_->empty()) return false;
  // Everything queued goes out together: a screen line in one write, not one per byte.
  const std::string_view chunk = transmit_->front(kTransmitSize);
  for (const char c : chunk) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (!encodingSettled_ && !sameInBothEncodings(byte)) settleEncoding(false);
    scratch_.clear();
    if (utf8Line_)
      encodeCp437AsUtf8(byte, scratch_);
    else
      scratch_ += c;
    if (telnet_)
      telnet_->encode(reinterpret_cast<const std::uint8_t*>(scratch_.data()), scratch_.size(), wire_);
    else
      wire_ += scratch_;
    unitEnds_.push_back(static_cast<std::uint32_t>(wire_.size()));
  }
  transmit_->drop(chunk.size());
  return true;
}

void LinkPort::joinOutputRun() {
  if (outputRun_ && !holding_) {
    channel_->holdSmallWrites(true);
    holding_ = true;
  }
  outputRun_ = true;
}

void LinkPort::endOutputRun() {
  outputRun_ = false;
  if (!holding_) return;
  holding_ = false;
  channel_->holdSmallWrites(false);
}

bool LinkPort::readable() const {
  return live() && receive_->room() > keys_.held() && control_.size() < kControlLimit;
}

bool LinkPort::fill() {
  keyBytes_.clear();
  bool moved = keys_.expire(os().monotonicMicros(), keyBytes_);
  receive_->push(keyBytes_.data(), keyBytes_.size());
  std::uint8_t raw[4096];
  // Telnet, CR LF and UTF-8 only ever shrink what was read, so reading no more than there is
  // room for, less the part of a key held back, never overflows the receive buffer; the rest
  // waits in the kernel.
  while (readable()) {
    const IoResult got = channel_->read(raw, std::min(sizeof raw, receive_->room() - keys_.held()));
    if (got.bytes > 0) {
      takeIn(raw, got.bytes);
      moved = true;
    }
    if (got.ended) {
      lose();
      return true;
    }
    if (got.bytes == 0) break;
  }
  return moved;
}

void LinkPort::takeIn(const std::uint8_t* raw, std::size_t count) {
  std::string_view data(reinterpret_cast<const char*>(raw), count);
  if (telnet_) {
    decoded_.clear();
    telnet_->decode(raw, count, decoded_, control_);
    data = decoded_;
  }
  if (telnet_ && !encodingSettled_ && telnet_->terminalType()) settleEncoding(true);
  if (utf8Line_) {
    characters_.clear();
    utf8_.decode(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), characters_);
    data = characters_;
  }
  keyBytes_.clear();
  keys_.take(data, os().monotonicMicros(), keyBytes_);
  receive_->push(keyBytes_.data(), keyBytes_.size());
}

void LinkPort::settleEncoding(bool byAnswer) {
  encodingSettled_ = true;
  if (byAnswer) utf8Line_ = terminalTypeWantsUtf8(*telnet_->terminalType());
}

bool LinkPort::ownOutputEmpty() const { return transmit_->empty() && wireSent_ == wire_.size() && control_.empty(); }

bool LinkPort::doorOutputGone() {
  if (!transmit_->empty() || (wireSent_ < wire_.size() && !unitEnds_.empty())) return false;
  if (!live() || !doorBytesInKernel_) return true;
  if (!channel_->kernelOutputDrained()) return false;
  doorBytesInKernel_ = false;
  updateWatch();  // POLLOUT no longer tells anything
  return true;
}

void LinkPort::updateWatch() {
  const bool in = readable();
  // Room to write, for what is queued; and, where POLLOUT tells that the kernel has sent
  // everything, for the end of a drain.
  const bool out = live() && (!ownOutputEmpty() || (doorBytesInKernel_ && channel_->drainWake().byPollOut));
  if (!inService_) return;
  if (!live()) {
    if (watching_) channel_->watch(nullptr, false, false);  // a lost line has nothing more to say
    watching_ = false;
    return;
  }
  if (watching_ && in == watchIn_ && out == watchOut_) return;
  channel_->watch(this, in, out);
  watchIn_ = in;
  watchOut_ = out;
  watching_ = true;
}

DriverStatus LinkPort::answer() {
  DriverStatus s;
  s.modem = carrier() ? 0x88 : 0x08;  // first: a hang-up noticed here empties the buffers
  if (!receive_->empty() || keys_.holding()) s.line |= 0x01;
  if (transmit_->room() > 0) s.line |= 0x20;
  if (doorOutputGone()) s.line |= 0x40;
  if (breakRequested()) s.line |= 0x60;  // a stop: the door is not to wait for output any more
  return s;
}

void LinkPort::idle() {
  std::uint64_t until = kNoDeadline;
  const std::uint64_t now = os().monotonicMicros();
  if (modemLines_) until = now + kCarrierCheckMicros;
  if (keys_.holding()) until = std::min(until, keys_.deadline());
  if (live() && doorBytesInKernel_ && ownOutputEmpty()) {
    const LinkChannel::DrainWake wake = channel_->drainWake();
    if (!wake.byPollOut) {
      const std::uint64_t after = wake.recheckMicros != 0 ? wake.recheckMicros : recheckMicros_;
      recheckMicros_ = std::min(recheckMicros_ * 2, kLongestRecheckMicros);
      until = std::min(until, now + after);
    }
  }
  waitForNews(until);
}
