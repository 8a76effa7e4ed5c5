// The caller's ANSI probe and the door's timed wait.
#include "serial/ansi_probe.h"

#include <string>

#include "platform/idle_rule.h"
#include "platform/os_services.h"
#include "serial/caller_keys.h"
#include "serial/fossil.h"

namespace {

constexpr std::uint64_t kAnswerWaitMicros = 983040;  // waitSeconds(1)
constexpr std::size_t kAnswerScan = 4096;            // a receive buffer's worth

// What was queued just before (the CR LF of the start) may still wait for a relay that reads
// slowly; the request must not be dropped for that. It is given as long as the answer gets.
void letQueuedOutputLeave(std::uint16_t port) {
  const std::uint64_t deadline = os().monotonicMicros() + kAnswerWaitMicros;
  const DueMoment due(deadline);
  while (outputPending(port) && carrierPresent(port) && os().monotonicMicros() < deadline) {
  }
}

// The first byte of an ANSI answer: ESC, a digit, "H" or "[". A caller who happens to type one
// of them within the second counts as ANSI too; that is how callers have always been judged.
bool answersAnsi(std::uint8_t byte) { return byte == 27 || (byte >= '0' && byte <= '9') || byte == 'H' || byte == '['; }

}  // namespace

bool probeAnsi(std::uint16_t port) {
  letQueuedOutputLeave(port);
  fossilPurgeInput(port);
  // With output still queued, the request would be answered late or lost behind it: not sent.
  if (!outputPending(port)) {
    for (std::uint8_t byte : {std::uint8_t{27}, std::uint8_t{'['}, std::uint8_t{'6'}, std::uint8_t{'n'}}) {
      fossilWriteChar(port, byte);
    }
  }
  waitSeconds(1);
  bool ansi = false;
  if (inputAvailable(port)) {
    std::string answer(1, static_cast<char>(fossilReadChar(port)));
    ansi = answersAnsi(static_cast<std::uint8_t>(answer[0]));
    // A key the caller pressed while waiting may come before the answer: a cursor report
    // anywhere in what came back counts as well.
    while (!ansi && answer.size() < kAnswerScan && inputAvailable(port)) {
      answer += static_cast<char>(fossilReadChar(port));
      ansi = endsWithCursorReport(answer);
    }
  }
  fossilPurgeInput(port);  // the rest of the answer goes, and the keys around it
  return ansi;
}

void waitSeconds(std::uint16_t seconds) {
  // The BIOS wait took its interval in units of 65,536 us, from seconds times 0xF4000 with the
  // low 16 bits dropped: a little short of whole seconds (983,040 us for one).
  const std::uint32_t product = static_cast<std::uint32_t>(seconds) * 0xF4000u;
  const std::uint32_t units = product >> 16;
  if (units != 0) os().sleepMicros(static_cast<std::uint64_t>(units) * 65536u);
  noteActivity();
}
