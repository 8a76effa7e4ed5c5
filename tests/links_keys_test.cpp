// The caller's keys as the link hands them over: key sequences whole, within their gap, and
// the rest of a sequence a purge cut dropped with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/key_assembler.h"

using namespace std::string_literals;

namespace {

constexpr std::uint64_t kGap = KeyAssembler::kGapMicros;

// Bytes arriving at given moments; "|" between deliveries of what the door would read, a purge
// where a piece is "PURGE". What the assembler let through at each moment, then at the end
// (after every gap has passed).
struct Piece {
  std::uint64_t at;
  std::string bytes;
};

std::string assemble(const std::vector<Piece>& pieces) {
  KeyAssembler keys;
  std::string out;
  for (const Piece& p : pieces) {
    std::string now;
    if (p.bytes == "PURGE")
      keys.purge();
    else
      keys.take(p.bytes, p.at, now);
    out += now + "|";
  }
  std::string last;
  keys.expire(pieces.back().at + kGap, last);
  return out + last;
}

}  // namespace

TEST(KeyAssembler, HandsOverWholeKeys) {
  struct Case {
    const char* what;
    std::vector<Piece> in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"plain keys pass at once", {{0, "ab\r"}}, "ab\r|"},
      {"an arrow in one piece", {{0, "\x1b[A"}}, "\x1b[A|"},
      {"an arrow a byte at a time", {{0, "\x1b"}, {30000, "["}, {60000, "B"}}, "||\x1b[B|"},
      {"SS3 keys", {{0, "\x1bO"}, {50000, "P"}}, "|\x1bOP|"},
      {"a report in two pieces", {{0, "x\x1b[24;"}, {40000, "80R"}}, "x|\x1b[24;80R|"},
      {"a lone ESC once its gap has passed", {{0, "\x1b"}}, "|\x1b"},
      {"a byte after the gap starts anew", {{0, "\x1b"}, {kGap, "[A"}}, "|\x1b[A|"},
      {"ESC and another byte: two keys", {{0, "\x1bx"}}, "\x1bx|"},
      {"ESC ESC", {{0, "\x1b\x1b[A"}}, "\x1b\x1b[A|"},
      {"a control byte ends a sequence", {{0, "\x1b[1\r"}}, "\x1b[1\r|"},
      {"too long to be a key", {{0, "\x1b[" + std::string(40, '1') + "m"}}, "\x1b[" + std::string(40, '1') + "m|"},
      {"a purge drops the rest of a cut sequence", {{0, "\x1b["}, {0, "PURGE"}, {20000, "1;"}, {40000, "2Rz"}}, "|||z|"},
      {"and the rest of a cut ESC", {{0, "\x1b"}, {0, "PURGE"}, {20000, "[A"}, {40000, "k"}}, "|||k|"},
      {"a purge past the gap drops nothing more", {{0, "\x1b["}, {0, "PURGE"}, {kGap, "A"}}, "||A|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(assemble(c.in), c.out);
  }
}
