// Texts to the caller. With a driver present the text goes out as block writes and the caller's
// bytes that came in meanwhile are shown on the local screen; without one (a plain serial
// service answers only 01h-03h) it goes byte by byte and the caller's bytes go to standard output.
#include "serial/remote_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/exit_code.h"
#include "serial/fossil.h"

namespace {

[[noreturn]] void standardOutputFailed(int err) {
  endRun(ExitCode::WriteFailed, std::string("vorantis: cannot write standard output: ") + std::strerror(err));
}

void sendAsBlocks(std::uint16_t port, const std::uint8_t* bytes, std::uint16_t count) {
  // One block request always, even for an empty text. What it did not take is handed over
  // after it, so every caller can rely on the whole text going out in order; between tries the
  // status request waits for the driver, and a lost carrier ends the tries.
  std::uint16_t taken = std::min(fossilWriteBlock(port, bytes, count), count);
  while (taken < count && carrierPresent(port)) {
    const std::uint16_t rest = count - taken;
    taken += std::min(fossilWriteBlock(port, bytes + taken, rest), rest);
  }
  while (inputAvailable(port)) fossilWriteScreen(fossilReadChar(port));
}

void sendByteByByte(std::uint16_t port, const std::uint8_t* bytes, std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i) {
    fossilWriteChar(port, bytes[i]);
    if (inputAvailable(port) && std::fputc(fossilReadChar(port), stdout) == EOF) standardOutputFailed(errno);
  }
  if (std::fflush(stdout) != 0) standardOutputFailed(errno);
}

}  // namespace

void sendText(std::uint16_t port, const ShortText& text) {
  const ShortText copy = text;  // the driver works on our own copy, never on the caller's text
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(copy.data());
  const auto count = static_cast<std::uint16_t>(copy.size());
  // Asked for every text: the answer picks the branch for this text alone.
  if (fossilPresent()) {
    sendAsBlocks(port, bytes, count);
  } else {
    sendByteByByte(port, bytes, count);
  }
}

void sendLine(std::uint16_t port, const ShortText& text) { sendText(port, text + "\r\n"); }
