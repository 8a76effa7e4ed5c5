// A connection's first bytes through the PROXY header parser, as a balancer (or anyone who
// connects) may send them. The properties the front door's reader relies on:
// - A header ends within its bound, and what follows it changes nothing about it.
// - Every byte before a header's end is a header that needs more: the reader may take it.
// - A refusal is final: more bytes never turn it into a header; it always says why.
// - An address taken from a header is written in one form, which reads back as itself.
#include <string>

#include "frontdoor/net_address.h"
#include "frontdoor/proxy_header.h"
#include "fuzz_support.h"

namespace {

ProxyHeader parse(std::string_view bytes) {
  return parseProxyHeader({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

bool same(const ProxyHeader& a, const ProxyHeader& b) {
  const auto text = [](const ProxyHeader& h) {
    return h.source ? addressText(h.source->address) + " " + std::to_string(h.source->port) : std::string();
  };
  return a.state == b.state && a.length == b.length && a.local == b.local && text(a) == text(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = bytesOf(data, size);
  const ProxyHeader header = parse(bytes);
  switch (header.state) {
    case ProxyHeader::State::Complete: {
      require(header.length <= size, "a header within the bytes");
      require(header.length <= (bytes[0] == 'P' ? kProxyV1Max : kProxyV2Max), "a header within its bound");
      require(same(parse(bytes.substr(0, header.length)), header), "the bytes after a header change nothing");
      // every prefix (all of a short header's, a sample of a long one's)
      const std::size_t step = header.length <= 256 ? 1 : 61;
      for (std::size_t cut = 0; cut < header.length; cut += step)
        require(parse(bytes.substr(0, cut)).state == ProxyHeader::State::NeedMore, "a cut header needs more");
      if (header.source) {
        const std::string text = addressText(header.source->address);
        require(text.find_first_of(" =") == std::string::npos, "an address of one word");
        const auto again = parseIpAddress(text);
        require(again && *again == header.source->address, "the address reads back as itself");
      }
      require(!header.local || !header.source, "a health check has no caller");
      break;
    }
    case ProxyHeader::State::NeedMore:
      require(size < kProxyV2Max, "more is needed only below the bound");
      break;
    case ProxyHeader::State::Invalid:
      require(!header.reason.empty(), "a refusal says why");
      require(parse(std::string(bytes) + "\r\n" + std::string(16, '\0')).state == ProxyHeader::State::Invalid,
              "a refusal is final");
      break;
  }
  return 0;
}
