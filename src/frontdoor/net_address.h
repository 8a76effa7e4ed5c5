#pragma once
// Callers' and balancers' IP addresses as the front door names them: parsed strictly from text or
// taken from a socket address, an IPv4-mapped IPv6 address taken as the IPv4 address it carries,
// and written back in one form (IPv4 dotted, IPv6 in its shortest form, no brackets), so that a
// log line or a variable that carries one can never carry anything else.
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct IpAddress {
  bool v4 = false;
  std::array<std::uint8_t, 16> bytes{};  // the first 4 for IPv4

  bool operator==(const IpAddress&) const = default;
};

// Dotted IPv4 (four decimal parts) or IPv6 text, nothing around it (no brackets, zone or blank).
std::optional<IpAddress> parseIpAddress(std::string_view text);
IpAddress ipv4Address(const std::uint8_t (&bytes)[4]);
IpAddress ipv6Address(const std::uint8_t (&bytes)[16]);  // mapped IPv4 becomes IPv4
// An AF_INET or AF_INET6 socket address, with its port; nothing for any other family.
struct Endpoint {
  IpAddress address;
  std::uint16_t port = 0;
};
std::optional<Endpoint> endpointOf(const sockaddr_storage& address);
std::string addressText(const IpAddress& address);

// "ADDRESS" or "ADDRESS/BITS", IPv4 or IPv6; a mapped IPv6 prefix of 96 bits or more is taken as
// the IPv4 prefix it carries.
struct AddressPrefix {
  IpAddress base;
  int bits = 0;
};
// A comma-separated list of prefixes, at least one; nothing when an entry is not one (`error`
// then names it).
std::optional<std::vector<AddressPrefix>> parsePrefixList(std::string_view list, std::string& error);
bool inPrefixes(const std::vector<AddressPrefix>& prefixes, const IpAddress& address);
// A decimal port, 0 to 65535, 1 to 5 digits.
std::optional<std::uint16_t> parsePort(std::string_view text);
