/*
 * Builds each line byte by byte, peeking before it consumes, so a byte 26 is never taken from the
 * file.
 */
#include "common/line_reader.h"

namespace {
constexpr int kCr = 13;
constexpr int kLf = 10;
constexpr int kEndOfText = 26;
}  // namespace

ShortText LineReader::readLine() {
  ShortText line;
  ++lineNumber_;
  if (ended_) return line;
  for (;;) {
    const int byte = file_.peek();
    if (byte < 0) return line;
    if (byte == kEndOfText) {
      ended_ = true;
      return line;
    }
    file_.get();
    if (byte == kCr) {
      // Only an LF directly after CR is swallowed: LF CR LF gives a line holding one LF.
      if (file_.peek() == kLf) file_.get();
      return line;
    }
    line.push_back(static_cast<std::uint8_t>(byte));  // past 255 bytes the rest is skipped
  }
}

bool LineReader::atEnd() {
  if (ended_) return true;
  const int byte = file_.peek();
  return byte < 0 || byte == kEndOfText;
}
