// The PROXY header parser on its own (versions 1 and 2: where a header ends, what address it
// carries, which bytes are refused), the address rules it shares with the front door (one text
// form, mapped IPv4, balancers' prefixes), and the reader that takes exactly a header's bytes
// off a socket and leaves the caller's.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontdoor/caller_source.h"
#include "frontdoor/header_reader.h"
#include "frontdoor/net_address.h"
#include "frontdoor/proxy_header.h"

namespace {

using State = ProxyHeader::State;

// The size travels with the pointer, so zero bytes inside a version 2 header are parsed as data
// instead of ending the input.
ProxyHeader parse(const std::string& bytes) {
  return parseProxyHeader({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The length is spelled out because the fifth byte is zero: built from the literal alone, the
// string would stop after four bytes.
const std::string kSignature("\r\n\r\n\0\r\nQUIT\n", 12);

// A version 2 header: command byte, family byte, then the address block (and any TLVs).
std::string v2(std::uint8_t command, std::uint8_t family, const std::string& block) {
  std::string header = kSignature;
  header += static_cast<char>(command);
  header += static_cast<char>(family);
  // The block's length goes high byte first: the 216-byte AF_UNIX block below gives 0x00 0xd8.
  // These two bytes complete a fixed part of 16, so a whole header measures 16 plus its block, and
  // a block can be 65535 bytes at most.
  header += static_cast<char>(block.size() >> 8);
  header += static_cast<char>(block.size() & 0xff);
  return header + block;
}

// The fields are source address, destination address, source port and destination port, with ports
// high byte first: 0xd4 0x31 is 212 * 256 + 49 = 54321. The explicit 12 keeps the zero bytes in it
// from cutting the string short.
const std::string kV4Block("\xcb\x00\x71\x07" "\x0a\x00\x00\x01" "\xd4\x31" "\x09\x11", 12);  // 203.0.113.7:54321
std::string v6Block() {
  // The order is that of the IPv4 block, in 36 bytes: 4 + 11 + 1 for the source, 15 + 1 for the
  // destination, and two bytes for each port, where 0x01 0xbb is 443.
  std::string block("\x20\x01\x0d\xb8", 4);
  block += std::string(11, '\0') + "\x07";  // 2001:db8::7
  block += std::string(15, '\0') + "\x01";  // ::1
  return block + std::string("\x01\xbb\x09\x11", 4);  // port 443
}

// Folds a parse result into one string, so that a single comparison checks the length, the local
// mark and the source together. The state is looked at first, since the other fields are only
// reported for a header that ended. A header without a source shows its length alone, such as "15"
// for a bare UNKNOWN.
std::string described(const ProxyHeader& header) {
  if (header.state == State::NeedMore) return "need more";
  if (header.state == State::Invalid) return "invalid";
  std::string text = std::to_string(header.length) + (header.local ? " local" : "");
  if (header.source) text += " " + addressText(header.source->address) + " " + std::to_string(header.source->port);
  return text;
}

}  // namespace

// The expected length counts the header only, never the bytes behind it, because that is how much
// belongs to the proxy rather than the caller. LOCAL and UNKNOWN headers give no source even when
// they carry addresses.
TEST(ProxyHeader, WholeHeadersAndWhatTheySay) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  const std::string v1Tcp4 = "PROXY TCP4 203.0.113.7 10.0.0.1 54321 2323\r\n";
  // Version 2 lengths are 16 plus the block: 28 for the 12 bytes of IPv4, 33 with a 5-byte TLV, 52
  // for IPv6. At the bound, 16 + 12 + (kProxyV2Max - 28) comes to exactly kProxyV2Max, the largest
  // header accepted.
  const std::vector<Case> cases = {
      {"v1 TCP4", v1Tcp4, "44 203.0.113.7 54321"},
      {"v1 TCP6", "PROXY TCP6 2001:db8::7 ::1 443 2323\r\n", "37 2001:db8::7 443"},
      {"v1 TCP6 mapped IPv4", "PROXY TCP6 ::ffff:198.51.100.2 ::1 9 2323\r\n", "43 198.51.100.2 9"},
      {"v1 UNKNOWN", "PROXY UNKNOWN\r\n", "15"},
      {"v1 UNKNOWN with addresses", "PROXY UNKNOWN ffff:: ffff:: 1 2\r\n", "33"},
      {"v1 longest", "PROXY TCP6 ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff 65535 65535\r\n", "104 ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff 65535"},
      {"v1 followed by the caller's bytes", v1Tcp4 + "\xff\xfd\x01hello", "44 203.0.113.7 54321"},
      {"v2 TCP4", v2(0x21, 0x11, kV4Block), "28 203.0.113.7 54321"},
      {"v2 TCP4 with a TLV", v2(0x21, 0x11, kV4Block + std::string("\x04\x00\x02zz", 5)), "33 203.0.113.7 54321"},
      {"v2 TCP6", v2(0x21, 0x21, v6Block()), "52 2001:db8::7 443"},
      {"v2 UDP4", v2(0x21, 0x12, kV4Block), "28 203.0.113.7 54321"},
      {"v2 UNSPEC", v2(0x21, 0x00, ""), "16"},
      {"v2 AF_UNIX", v2(0x21, 0x31, std::string(216, 'u')), "232"},
      {"v2 LOCAL", v2(0x20, 0x00, ""), "16 local"},
      {"v2 LOCAL with addresses", v2(0x20, 0x11, kV4Block), "28 local"},
      {"v2 followed by the caller's bytes", v2(0x21, 0x11, kV4Block) + "PROXY ", "28 203.0.113.7 54321"},
      {"v2 at the bound", v2(0x21, 0x11, kV4Block + std::string(kProxyV2Max - 28, 'x')), std::to_string(kProxyV2Max) + " 203.0.113.7 54321"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(described(parse(c.bytes)), c.expected);
  }
}

// Every prefix of a header is a header that has not ended yet (so the reader may take it all);
// a prefix that cannot start one is refused at once.
TEST(ProxyHeader, EveryCutOfAHeaderNeedsMore) {
  for (const std::string& whole : {std::string("PROXY TCP4 203.0.113.7 10.0.0.1 54321 2323\r\n"),
                                   v2(0x21, 0x21, v6Block()), v2(0x20, 0x00, "")}) {
    // Starts at 0, so no input at all also counts as unfinished, and stops one byte short of the
    // whole header.
    for (std::size_t size = 0; size < whole.size(); ++size) {
      SCOPED_TRACE(size);
      EXPECT_EQ(parse(whole.substr(0, size)).state, State::NeedMore);
    }
  }
  // Wrong at the fifth and the eleventh byte, where each signature is still incomplete: the
  // refusal may not wait for more input.
  EXPECT_EQ(parse("PROXX").state, State::Invalid);
  EXPECT_EQ(parse(std::string("\r\n\r\n\0\r\nQUIX", 11)).state, State::Invalid);
}

// Each case must be Invalid and not NeedMore, or a reader would go on waiting for a header that
// can never become good. A reason is required with every refusal.
TEST(ProxyHeader, RefusesMalformedAndOversizedHeaders) {
  // Several cases sit one step past a limit: 14 + 93 bytes make 107 with no line end, the short
  // blocks lack one byte of 12, 36 and 216, and 16 + 12 + (kProxyV2Max - 27) is kProxyV2Max + 1.
  // The last one has only the fixed 16 bytes, so the announced length by itself must be enough to
  // refuse it.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a telnet client's first bytes", "\xff\xfd\x18\xff\xfb\x1f"},
      {"a typed line", "hello\r\n"},
      {"lower case", "proxy TCP4 1.2.3.4 5.6.7.8 1 2\r\n"},
      {"v1 without CR", "PROXY TCP4 1.2.3.4 5.6.7.8 1 2\n"},
      {"v1 longer than 107 bytes", "PROXY UNKNOWN " + std::string(120, 'x') + "\r\n"},
      {"v1 107 bytes without an end", "PROXY UNKNOWN " + std::string(93, 'x')},
      {"v1 unknown protocol", "PROXY UDP4 1.2.3.4 5.6.7.8 1 2\r\n"},
      {"v1 IPv6 in TCP4", "PROXY TCP4 ::1 ::1 1 2\r\n"},
      {"v1 IPv4 in TCP6", "PROXY TCP6 1.2.3.4 5.6.7.8 1 2\r\n"},
      {"v1 bad address", "PROXY TCP4 1.2.3.256 5.6.7.8 1 2\r\n"},
      {"v1 short address", "PROXY TCP4 1.2.3 5.6.7.8 1 2\r\n"},
      {"v1 port out of range", "PROXY TCP4 1.2.3.4 5.6.7.8 65536 2\r\n"},
      {"v1 signed port", "PROXY TCP4 1.2.3.4 5.6.7.8 -1 2\r\n"},
      {"v1 two blanks", "PROXY TCP4  1.2.3.4 5.6.7.8 1 2\r\n"},
      {"v1 a field too many", "PROXY TCP4 1.2.3.4 5.6.7.8 1 2 3\r\n"},
      {"v1 a field short", "PROXY TCP4 1.2.3.4 5.6.7.8 1\r\n"},
      {"v1 trailing blank", "PROXY TCP4 1.2.3.4 5.6.7.8 1 2 \r\n"},
      {"v1 UNKNOWNX", "PROXY UNKNOWNX\r\n"},
      {"v2 version 1", v2(0x11, 0x11, kV4Block)},
      {"v2 command 2", v2(0x22, 0x11, kV4Block)},
      {"v2 family 4", v2(0x21, 0x41, kV4Block)},
      {"v2 transport 3", v2(0x21, 0x13, kV4Block)},
      {"v2 IPv4 block too short", v2(0x21, 0x11, kV4Block.substr(0, 11))},
      {"v2 IPv6 block too short", v2(0x21, 0x21, v6Block().substr(0, 35))},
      {"v2 AF_UNIX block too short", v2(0x21, 0x31, std::string(215, 'u'))},
      {"v2 longer than the bound", v2(0x21, 0x11, kV4Block + std::string(kProxyV2Max - 27, 'x'))},
      {"v2 length 65535, cut", v2(0x21, 0x11, "").substr(0, 14) + "\xff\xff"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const ProxyHeader header = parse(bytes);
    EXPECT_EQ(header.state, State::Invalid) << described(header);
    EXPECT_FALSE(header.reason.empty());
  }
}

TEST(NetAddress, OneTextFormAndBalancersPrefixes) {
  for (const auto& [text, shown] : std::vector<std::pair<const char*, const char*>>{
           {"192.0.2.1", "192.0.2.1"},
           {"2001:DB8:0:0:0:0:0:7", "2001:db8::7"},
           {"::ffff:192.0.2.1", "192.0.2.1"},
           {"::1", "::1"}}) {
    // Mapped IPv4 and plain IPv4 must come out as the same text, or one caller would go by two
    // names.
    const auto address = parseIpAddress(text);
    ASSERT_TRUE(address) << text;
    EXPECT_EQ(addressText(*address), shown);
  }
  for (const char* bad : {"", "192.0.2", "192.0.2.1 ", "[::1]", "fe80::1%eth0", "1.2.3.4 outcome=x", "unknown"})
    EXPECT_FALSE(parseIpAddress(bad)) << bad;

  std::string error;
  const auto list = parsePrefixList("10.0.0.1,192.168.0.0/16,fd00::/8,::ffff:172.16.0.0/108", error);
  ASSERT_TRUE(list) << error;
  for (const auto& [text, in] : std::vector<std::pair<const char*, bool>>{
           {"10.0.0.1", true},
           {"10.0.0.2", false},
           {"192.168.255.9", true},
           {"192.169.0.1", false},
           {"fd12::3", true},
           {"fe00::1", false},
           {"::ffff:10.0.0.1", true},
           {"172.31.0.1", true},
           {"172.32.0.1", false},
           {"::a00:1", false}}) {  // the IPv6 address whose last bits are 10.0.0.1
    EXPECT_EQ(inPrefixes(*list, *parseIpAddress(text)), in) << text;
  }
  // One bad or empty entry refuses the whole list. The /95 is shorter than the 96 bits of the
  // mapping, so it has no IPv4 prefix length to stand for.
  for (const char* bad : {"", "10.0.0.1,", ",10.0.0.1", "10.0.0.0/33", "10.0.0.0/", "10.0.0.0/x", "::/129",
                          "::ffff:10.0.0.0/95", "localhost", "10.0.0.1 10.0.0.2"}) {
    EXPECT_FALSE(parsePrefixList(bad, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  ASSERT_TRUE(parsePrefixList("0.0.0.0/0", error));
  EXPECT_TRUE(inPrefixes(*parsePrefixList("0.0.0.0/0", error), *parseIpAddress("203.0.113.9")));
}

// The header arrives in pieces; the reader takes exactly it and the caller's bytes stay queued.
TEST(HeaderReader, TakesTheHeaderAndNotOneByteMore) {
  for (const std::string& header : {std::string("PROXY TCP4 203.0.113.7 10.0.0.1 54321 2323\r\n"), v2(0x21, 0x11, kV4Block)}) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const std::string caller = "\xff\xfd\x01telnet bytes";
    // in three writes: the reader must wait for the rest each time
    ASSERT_EQ(::write(ends[1], header.data(), 5), 5);
    // The first 15 bytes stop short of the line end in version 1, and one byte short of the
    // 16-byte fixed part in version 2, so the block's length is still unknown to the reader at
    // that point.
    std::thread rest([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_EQ(::write(ends[1], header.data() + 5, 10), 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // The caller's bytes share a write with the header's end, so both can be queued together
      // when the reader wakes. A reader that took all it could get would swallow them here.
      const std::string tail = header.substr(15) + caller;
      ASSERT_EQ(::write(ends[1], tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
    });
    const HeaderRead read = readProxyHeader(ends[0], std::chrono::seconds(10));
    // Joined before the checks, so that the last write is done and everything the caller sent is
    // queued for the read below.
    rest.join();
    EXPECT_FALSE(read.closedEmpty);
    EXPECT_EQ(described(read.header), std::to_string(header.size()) + " 203.0.113.7 54321");
    char left[64];
    // Reads straight from the socket what the reader left there. One byte taken too many would be
    // missing from the front of this text, and one too few would put a header byte before it.
    EXPECT_EQ(std::string(left, static_cast<std::size_t>(::read(ends[0], left, sizeof left))), caller);
    ::close(ends[0]);
    ::close(ends[1]);
  }
}

TEST(HeaderReader, LateCutAndClosedHeadersAreRefused) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false},                     // nothing sent: late
      {"PROXY TCP4 1.2.3.4", false},  // part sent: late
      {"", true},                      // closed before anything
      {"PROXY TCP4 1.2.3.4", true},   // closed within it
  };
  for (const auto& [sent, closes] : cases) {
    SCOPED_TRACE(sent + (closes ? " then closed" : " then silence"));
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ASSERT_EQ(::write(ends[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    // Ends only the sending direction: the reader gets the bytes already sent and then end of
    // file, while the descriptor stays open for the close below.
    if (closes) ::shutdown(ends[1], SHUT_WR);
    // The two silent cases wait out this whole limit, so it is kept short; the closed ones can end
    // as soon as the end of file is read.
    const HeaderRead read = readProxyHeader(ends[0], std::chrono::milliseconds(200));
    EXPECT_EQ(read.header.state, State::Invalid);
    // The reason has to tell the two failures apart: a sender that closed, or one that did not
    // finish within the limit.
    EXPECT_NE(read.header.reason.find(closes ? "closed" : "within"), std::string::npos) << read.header.reason;
    // Set only for a connection closed without a single byte. A cut header or a silent connection
    // must not be taken for that.
    EXPECT_EQ(read.closedEmpty, closes && sent.empty());
    ::close(ends[0]);
    ::close(ends[1]);
  }
}

// The front door's own variables, most trusted first: sshd's come after whatever variables the
// client sent, so they win over any other; a value that is set but is no address gives an
// unknown caller, never the next variable's.
TEST(CallerSource, TheFrontDoorsVariablesInTheirOrderOfTrust) {
  struct Case {
    std::map<std::string, std::string> variables;
    std::string caller;  // "" when none is set
  };
  const std::vector<Case> cases = {
      {{{"SSH_CONNECTION", "198.51.100.4 50022 10.0.0.1 22"}, {"SOCAT_PEERADDR", "6.6.6.6"}}, "198.51.100.4 50022"},
      {{{"SSH_CLIENT", "2001:db8::9 50022 22"}, {"REMOTE_ADDR", "6.6.6.6"}}, "2001:db8::9 50022"},
      {{{"SSH_CONNECTION", "::ffff:198.51.100.4 1 10.0.0.1 22"}}, "198.51.100.4 1"},
      {{{"SSH_CONNECTION", "garbage"}, {"SOCAT_PEERADDR", "6.6.6.6"}}, "unknown"},
      {{{"SSH_CONNECTION", "198.51.100.4 outcome=x 10.0.0.1 22"}}, "198.51.100.4"},
      {{{"SOCAT_PEERADDR", "203.0.113.5"}, {"SOCAT_PEERPORT", "4000"}, {"REMOTE_ADDR", "6.6.6.6"}}, "203.0.113.5 4000"},
      {{{"SOCAT_PEERADDR", "[2001:db8::5]"}, {"SOCAT_PEERPORT", "4000"}}, "2001:db8::5 4000"},
      {{{"SOCAT_PEERADDR", "203.0.113.5 outcome=logged-on"}}, "unknown"},
      {{{"REMOTE_ADDR", "203.0.113.6"}, {"REMOTE_PORT", "99999"}}, "203.0.113.6"},
      {{{"REMOTE_PORT", "4000"}}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    // The lookup is passed in, so the cases need not touch the process's environment. It answers
    // null for an unset variable, and its other pointers lead into the case's own map, which
    // outlives the call.
    const auto caller = callerFromVariables([&](const char* name) -> const char* {
      const auto found = c.variables.find(name);
      return found == c.variables.end() ? nullptr : found->second.c_str();
    });
    // No caller at all and an unknown caller are different results: the first gives "" here, the
    // second is a value whose text is "unknown".
    EXPECT_EQ(caller ? callerText(*caller) : "", c.caller) << (c.variables.empty() ? "" : c.variables.begin()->second);
  }
}
