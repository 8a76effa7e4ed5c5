// The caller's bytes through the telnet and UTF-8 layers, and through a whole port to the ANSI
// probe. The first byte picks the layers (bit 0 telnet, bit 1 UTF-8), the next four how the reads
// are cut, the sixth when the caller answers the probe; the rest is what the caller sends.
// - What reaches the door, and what is answered, does not depend on how the reads were cut.
// - The layers only ever take bytes out: the door never gets more than the caller sent.
// - The probe over a real port (a socket pair) judges the first byte the layers let through.
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "serial/ansi_probe.h"
#include "serial/fossil.h"
#include "serial/link_driver.h"
#include "serial/link_port.h"
#include "serial/telnet_filter.h"
#include "serial/utf8_codec.h"
#include "support/fake_os.h"

namespace {

struct Decoded {
  std::string data, replies;
};

Decoded throughLayers(std::string_view in, LinkOptions options, const std::vector<std::size_t>& pieces) {
  TelnetFilter telnet;
  Utf8Decoder utf8;
  Decoded out;
  std::string step;
  std::size_t at = 0;
  for (const std::size_t piece : pieces) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(in.data()) + at;
    at += piece;
    step.clear();
    if (options.telnet)
      telnet.decode(bytes, piece, step, out.replies);
    else
      step.assign(reinterpret_cast<const char*>(bytes), piece);
    if (options.utf8)
      utf8.decode(reinterpret_cast<const std::uint8_t*>(step.data()), step.size(), out.data);
    else
      out.data += step;
  }
  return out;
}

bool answersAnsi(char c) { return c == 27 || (c >= '0' && c <= '9') || c == 'H' || c == '['; }

// The probe on COM1, served by a port over one end of a socket pair; the caller writes `in` to
// the other end `delayMicros` after the probe began.
bool probeOverAPort(std::string_view in, LinkOptions options, std::uint64_t delayMicros) {
  int ends[2];
  require(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0, "a socket pair");
  bool ansi = false;
  {
    FakeOs fake;
    std::array<std::unique_ptr<LinkPort>, 4> ports;
    ports[0] = std::make_unique<LinkPort>(makeStreamChannel(ends[0], ends[0], true), options, "COM1");
    LinkDriver driver(std::move(ports));
    installFossilDriver(&driver);
    fossilInit(0);
    fake.at(fake.now() + delayMicros, [&] { ::send(ends[1], in.data(), in.size(), MSG_DONTWAIT | MSG_NOSIGNAL); });
    ansi = probeAnsi(0);
    fossilDeinit(0);
    installFossilDriver(nullptr);
  }
  ::close(ends[0]);
  ::close(ends[1]);
  return ansi;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;  // a link write never kills
  static_cast<void>(ignored);
  if (size < 6) return 0;
  const LinkOptions options{(data[0] & 1) != 0, (data[0] & 2) != 0};
  std::uint32_t seed = 0;
  std::memcpy(&seed, data + 1, sizeof seed);
  const std::uint64_t delayMicros = 1 + std::uint64_t{data[5]} * 3000;  // well within the probe's second
  const std::string_view in = bytesOf(data + 6, std::min<std::size_t>(size - 6, 4096));

  const Decoded whole = throughLayers(in, options, in.empty() ? std::vector<std::size_t>{} : std::vector{in.size()});
  const Decoded cut = throughLayers(in, options, cutsOf(seed, in.size()));
  require(cut.data == whole.data, "the door's bytes do not depend on the cuts");
  require(cut.replies == whole.replies, "the answers do not depend on the cuts");
  require(whole.data.size() <= in.size(), "never more bytes than the caller sent");
  if (!options.telnet) require(whole.replies.empty(), "nothing answered without telnet");

  const bool expected = !whole.data.empty() && answersAnsi(whole.data[0]);
  require(probeOverAPort(in, options, delayMicros) == expected, "the probe judges the first byte let through");
  return 0;
}
