// A caller who starts compression the door never agreed to: the stream is not inflated, and what
// follows is read as plain telnet, however the reads are cut; subnegotiations never reach
// libtelnet, whatever their form.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "serial/telnet_filter.h"

using namespace std::string_literals;

namespace {

struct Decoded {
  std::string data, replies;
  friend bool operator==(const Decoded&, const Decoded&) = default;
  friend void PrintTo(const Decoded& d, std::ostream* out) {
    *out << "data " << testing::PrintToString(d.data) << ", replies " << testing::PrintToString(d.replies);
  }
};

// Feeds `in` to a fresh filter in pieces: cut at `cut`, or one byte at a time when `cut` is npos.
Decoded decode(const std::string& in, std::size_t cut) {
  TelnetFilter filter;
  Decoded out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(in.data());
  if (cut == std::string::npos) {
    for (std::size_t i = 0; i < in.size(); ++i) filter.decode(bytes + i, 1, out.data, out.replies);
  } else {
    filter.decode(bytes, cut, out.data, out.replies);
    filter.decode(bytes + cut, in.size() - cut, out.data, out.replies);
  }
  return out;
}

}  // namespace

TEST(FaultTelnet, ACompressedStreamIsNeverInflated) {
  // A zlib stream of 1,000 bytes behind the COMPRESS2 start: inflated, it was 1,000 keys.
  const std::string zlib = "\x78\xda\x63\x60\x18\x05\xa3\x60\x14\x0c\x77\x00\x00\x03\xe8\x00\x01"s;
  struct Case {
    std::string in;
    Decoded out;
  };
  const std::vector<Case> cases = {
      {"\xff\xfa\x56\xff\xf0"s + zlib, {zlib, ""}},
      {"\xff\xfa\x56\xff\xf0"
       "ab\r\n",
       {"ab\r", ""}},
      {"\xff\xfa\x56\x01\xff\xff\x02\xff\xf0z"s, {"z", ""}},  // an escaped 0xFF inside it
      // Cut short by another command, which still counts.
      {"\xff\xfa\x56\x01\xff\xfb\x18z"s, {"z", "\xff\xfe\x18"}},
      {"\xff\xfa\x56\xff\xfa\x56\xff\xf0z"s, {"z", ""}},
      {"\xff\xfa\x18\x00VT\xff\xfa\x56\xff\xf0z"s, {"z", ""}},  // inside another subnegotiation
      {"\xff\xff\xfa\x56"s, {"\xff\xfa\x56", ""}},              // an escaped 0xFF, then data
      {"\xff\xfb\x56z"s, {"z", "\xff\xfe\x56"}},                // WILL COMPRESS2: refused
      // A subnegotiation cut short by another one, itself cut short by a command: libtelnet
      // would take the 0x56 for the option and inflate.
      {"\xff\xfa\x27\x00\xff\xfa\xfa\x56\xff\x63\x56\x07\x07\x00"s, {"V\x07\x07\0"s, ""}},
  };
  for (const Case& c : cases) {
    for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(c.in) << " cut at " << cut);
      EXPECT_EQ(decode(c.in, cut), c.out);
    }
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.in) << " byte by byte");
    EXPECT_EQ(decode(c.in, std::string::npos), c.out);
  }
}
