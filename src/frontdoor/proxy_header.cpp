/*
 * Judges the bytes received so far as a PROXY header, in its version 1 text form or its version 2
 * binary form. parseProxyHeader chooses the form from the first bytes and hands over to parseV1 or
 * parseV2. Each call starts again from the first byte and keeps no state, so the reader can call
 * it repeatedly with a longer run of bytes. A plain `{}` asks for more bytes, while invalid()
 * means that no further bytes could help.
 */
#include "frontdoor/proxy_header.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr std::uint8_t kV2Signature[12] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
constexpr std::string_view kV1Start = "PROXY ";

ProxyHeader invalid(std::string reason) {
  ProxyHeader header;
  header.state = ProxyHeader::State::Invalid;
  header.reason = std::move(reason);
  return header;
}

// `length` counts from the header's first byte to its last, so the reader can tell where the
// caller's own bytes begin.
ProxyHeader complete(std::size_t length, std::optional<Endpoint> source = std::nullopt) {
  ProxyHeader header;
  header.state = ProxyHeader::State::Complete;
  header.length = length;
  header.source = source;
  return header;
}

// Splits at single blanks; nothing when a field is empty (two blanks, or one at either end).
bool splitFields(std::string_view line, std::string_view (&fields)[6], std::size_t& count) {
  count = 0;
  for (std::size_t start = 0;;) {
    const std::size_t blank = std::min(line.find(' ', start), line.size());
    // The count is tested before the store, so a seventh field is refused instead of written past
    // the array.
    if (blank == start || count == 6) return false;
    fields[count++] = line.substr(start, blank - start);
    if (blank == line.size()) return true;
    start = blank + 1;
  }
}

// "PROXY TCP4 SRC DST SPORT DPORT", "PROXY TCP6 ...", or "PROXY UNKNOWN" and anything.
ProxyHeader parseV1(std::span<const std::uint8_t> bytes) {
  const std::size_t seen = std::min(bytes.size(), kProxyV1Max);
  const std::uint8_t* end = std::find(bytes.data(), bytes.data() + seen, '\n');
  if (end == bytes.data() + seen) {
    // Once the full limit has been seen without an LF, waiting is pointless; with fewer bytes the
    // line may still end in time.
    if (seen == kProxyV1Max) return invalid("a version 1 header longer than 107 bytes");
    return {};
  }
  const auto length = static_cast<std::size_t>(end - bytes.data()) + 1;
  // The length test comes first, so that length - 2 cannot wrap below zero.
  if (length < 2 || bytes[length - 2] != '\r') return invalid("a version 1 header not ended by CR LF");
  const std::string_view line(reinterpret_cast<const char*>(bytes.data()), length - 2);
  // The character after the 13 of "PROXY UNKNOWN" must be a blank, so "PROXY UNKNOWNX" falls
  // through and is refused as malformed.
  if (line.rfind("PROXY UNKNOWN", 0) == 0 && (line.size() == 13 || line[13] == ' ')) return complete(length);
  std::string_view fields[6];
  std::size_t count = 0;
  // fields[0] needs no test: an LF can only lie beyond "PROXY ", which startsLike has matched in
  // full by then.
  if (!splitFields(line, fields, count) || count != 6 || (fields[1] != "TCP4" && fields[1] != "TCP6"))
    return invalid("a malformed version 1 header");
  const auto source = parseIpAddress(fields[2]);
  const auto destination = parseIpAddress(fields[3]);
  const bool six = fields[1] == "TCP6";
  // The family is that of the text: a TCP6 line carries IPv6 text, even for a mapped address.
  const auto family = [six](std::string_view text) { return (text.find(':') != std::string_view::npos) == six; };
  const auto sourcePort = parsePort(fields[4]);
  // The destination and its port must be well formed too, although only the source is passed on.
  if (!source || !destination || !family(fields[2]) || !family(fields[3]) || !sourcePort || !parsePort(fields[5]))
    return invalid("a malformed version 1 header");
  return complete(length, Endpoint{*source, *sourcePort});
}

ProxyHeader parseV2(std::span<const std::uint8_t> bytes) {
  // The fixed part is 16 bytes: the signature in 12, version and command, family and transport,
  // and a two-byte length, high byte first.
  if (bytes.size() < 16) return {};
  const std::uint8_t version = bytes[12] >> 4, command = bytes[12] & 0x0F;
  const std::uint8_t family = bytes[13] >> 4, transport = bytes[13] & 0x0F;
  // The length field counts only what follows the fixed part: bytes 0x00 0x0C give 16 + 12 = 28.
  const std::size_t length = 16 + (static_cast<std::size_t>(bytes[14]) << 8 | bytes[15]);
  if (version != 2) return invalid("a version 2 signature with version " + std::to_string(version));
  if (command > 1) return invalid("a version 2 header with an unknown command");
  if (family > 3 || transport > 2) return invalid("a version 2 header with an unknown address family");
  // Tested before asking for more bytes, so an oversized header is refused at once; the reader
  // never gathers more than kProxyV2Max.
  if (length > kProxyV2Max) return invalid("a version 2 header longer than " + std::to_string(kProxyV2Max) + " bytes");
  if (bytes.size() < length) return {};
  if (command == 0) {  // LOCAL: whatever the addresses say, nobody called
    ProxyHeader header = complete(length);
    header.local = true;
    return header;
  }
  const std::uint8_t* block = bytes.data() + 16;
  if (family == 1) {
    // The declared length is what counts here, not the bytes at hand, which may already include
    // the caller's. The 12 are two addresses of 4 and two ports of 2. A longer block is accepted
    // and its extra bytes count as header.
    if (length < 16 + 12) return invalid("a version 2 header too short for its IPv4 addresses");
    std::uint8_t four[4];
    std::memcpy(four, block, 4);
    // The source port follows both addresses, at offset 8: 0x1F 0x90 is 8080.
    return complete(length, Endpoint{ipv4Address(four), static_cast<std::uint16_t>(block[8] << 8 | block[9])});
  }
  if (family == 2) {
    // Two addresses of 16 bytes and two ports of 2 make 36, which puts the source port at offset
    // 32.
    if (length < 16 + 36) return invalid("a version 2 header too short for its IPv6 addresses");
    std::uint8_t sixteen[16];
    std::memcpy(sixteen, block, 16);
    return complete(length, Endpoint{ipv6Address(sixteen), static_cast<std::uint16_t>(block[32] << 8 | block[33])});
  }
  // AF_UNIX carries two paths of 108 bytes each.
  if (family == 3 && length < 16 + 216) return invalid("a version 2 header too short for its AF_UNIX addresses");
  return complete(length);  // UNSPEC or AF_UNIX: a caller of no IP address
}

bool startsLike(std::span<const std::uint8_t> bytes, const std::uint8_t* start, std::size_t size) {
  // Only the bytes that have arrived are compared, so a first read of "PRO" already counts as
  // version 1 and parseV1 asks for the rest. An empty input would match anything, which is why
  // parseProxyHeader returns before calling this.
  return std::memcmp(bytes.data(), start, std::min(bytes.size(), size)) == 0;
}

}  // namespace

ProxyHeader parseProxyHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  // The two forms differ in their first byte, so one byte is enough to choose, and the order of
  // these tests does not matter.
  if (startsLike(bytes, kV2Signature, sizeof kV2Signature)) return parseV2(bytes);
  if (startsLike(bytes, reinterpret_cast<const std::uint8_t*>(kV1Start.data()), kV1Start.size())) return parseV1(bytes);
  return invalid("no PROXY header");
}
