/*
 * Converts IP addresses between text, socket structures and IpAddress, and matches them against
 * prefixes. Text and socket addresses both pass through ipv4Address or ipv6Address, so a mapped
 * address becomes IPv4 whichever way it came in, and a peer seen on an IPv6 socket can match an
 * IPv4 prefix. matches does not check the prefix length itself; it relies on parsePrefixList
 * having held it to 32 or 128.
 */
#include "frontdoor/net_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool mapped(const std::uint8_t (&bytes)[16]) { return std::memcmp(bytes, kMappedPrefix, sizeof kMappedPrefix) == 0; }

bool matches(const AddressPrefix& prefix, const IpAddress& address) {
  if (prefix.base.v4 != address.v4) return false;
  const int whole = prefix.bits / 8, rest = prefix.bits % 8;
  if (!std::equal(address.bytes.begin(), address.bytes.begin() + whole, prefix.base.bytes.begin())) return false;
  // This return must come before bytes[whole] is read: a /128 gives whole = 16, one past the
  // array.
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
  return (address.bytes[whole] & mask) == (prefix.base.bytes[whole] & mask);
}

}  // namespace

std::optional<IpAddress> parseIpAddress(std::string_view text) {
  // INET6_ADDRSTRLEN counts the terminator, hence the minus one.
  if (text.empty() || text.size() > INET6_ADDRSTRLEN - 1) return std::nullopt;
  const std::string copy(text);  // inet_pton wants a terminated string
  std::uint8_t four[4];
  if (::inet_pton(AF_INET, copy.c_str(), four) == 1) return ipv4Address(four);
  std::uint8_t sixteen[16];
  if (::inet_pton(AF_INET6, copy.c_str(), sixteen) == 1) return ipv6Address(sixteen);
  return std::nullopt;
}

IpAddress ipv4Address(const std::uint8_t (&bytes)[4]) {
  IpAddress address;
  address.v4 = true;
  // The other 12 bytes stay zero, which matters because the defaulted == compares all 16.
  std::copy(bytes, bytes + 4, address.bytes.begin());
  return address;
}

IpAddress ipv6Address(const std::uint8_t (&bytes)[16]) {
  if (mapped(bytes)) {
    const std::uint8_t four[4] = {bytes[12], bytes[13], bytes[14], bytes[15]};
    return ipv4Address(four);
  }
  IpAddress address;
  std::copy(bytes, bytes + 16, address.bytes.begin());
  return address;
}

std::optional<Endpoint> endpointOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    sockaddr_in in;
    std::memcpy(&in, &address, sizeof in);
    std::uint8_t four[4];
    // The address is copied in network order, first octet first, the order prefix matching needs;
    // only the port is converted.
    std::memcpy(four, &in.sin_addr, 4);
    return Endpoint{ipv4Address(four), ntohs(in.sin_port)};
  }
  if (address.ss_family == AF_INET6) {
    sockaddr_in6 in6;
    std::memcpy(&in6, &address, sizeof in6);
    std::uint8_t sixteen[16];
    std::memcpy(sixteen, &in6.sin6_addr, 16);
    return Endpoint{ipv6Address(sixteen), ntohs(in6.sin6_port)};
  }
  return std::nullopt;
}

std::string addressText(const IpAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(address.v4 ? AF_INET : AF_INET6, address.bytes.data(), text, sizeof text);
  return text;
}

std::optional<std::vector<AddressPrefix>> parsePrefixList(std::string_view list, std::string& error) {
  std::vector<AddressPrefix> prefixes;
  for (std::size_t start = 0;;) {
    // An empty list, a doubled comma or a trailing one yields an empty entry, which parseIpAddress
    // refuses, so the whole list fails.
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string_view entry = list.substr(start, comma - start);
    const std::size_t slash = entry.find('/');
    const auto base = parseIpAddress(entry.substr(0, slash));
    std::optional<int> bits;
    if (base) {
      const int most = base->v4 ? 32 : 128;
      if (slash == std::string_view::npos) {
        bits = most;
      } else if (const auto number = parsePort(entry.substr(slash + 1)); number && *number <= 128) {
        bits = *number;
        // ::ffff:a.b.c.d/N was read as the IPv4 address; its bits count from the IPv6 start
        if (base->v4 && entry.find(':') != std::string_view::npos) bits = *bits >= 96 ? *bits - 96 : 129;
        if (*bits > most) bits.reset();
      }
    }
    if (!bits) {
      error = "not an address or prefix: \"" + std::string(entry) + "\"";
      return std::nullopt;
    }
    prefixes.push_back({*base, *bits});
    if (comma == list.size()) return prefixes;
    start = comma + 1;
  }
}

bool inPrefixes(const std::vector<AddressPrefix>& prefixes, const IpAddress& address) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](const AddressPrefix& prefix) { return matches(prefix, address); });
}

std::optional<std::uint16_t> parsePort(std::string_view text) {
  // Five digits at most keep value at 99999 or below, so the sum cannot overflow before the range
  // check. Leading zeros pass: "00080" is 80.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}
