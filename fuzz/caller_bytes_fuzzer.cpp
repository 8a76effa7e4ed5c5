// The caller's bytes through the telnet, UTF-8 and key layers, and through a whole port to the
// ANSI probe. The first byte picks the layers (bit 0 telnet, bit 1 UTF-8, bit 2 the door asks for
// the terminal type), the next four how the reads are cut, the sixth when the caller answers the
// probe; the rest is what the caller sends.
// - What reaches the door, what is answered and the terminal type named do not depend on how the
//   reads were cut.
// - The layers only ever take bytes out: the door never gets more than the caller sent, and a
//   terminal type is never longer than 40 bytes.
// - The probe over a real port (a socket pair) judges the first byte the layers let through, or
//   a cursor report anywhere in the first 4,096.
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
#include "serial/key_assembler.h"
#include "serial/link_driver.h"
#include "serial/link_port.h"
#include "serial/telnet_filter.h"
#include "serial/utf8_codec.h"
#include "support/fake_os.h"

namespace {

struct Decoded {
  std::string data, replies, terminalType;
};

Decoded throughLayers(std::string_view in, LinkOptions options, bool askType, const std::vector<std::size_t>& pieces) {
  TelnetFilter telnet(askType);
  Utf8Decoder utf8;
  KeyAssembler keys;
  Decoded out;
  std::string step, characters;
  std::size_t at = 0;
  for (const std::size_t piece : pieces) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(in.data()) + at;
    at += piece;
    step.clear();
    if (options.telnet)
      telnet.decode(bytes, piece, step, out.replies);
    else
      step.assign(reinterpret_cast<const char*>(bytes), piece);
    characters.clear();
    if (options.utf8)
      utf8.decode(reinterpret_cast<const std::uint8_t*>(step.data()), step.size(), characters);
    else
      characters = step;
    keys.take(characters, 0, out.data);  // all at one moment: no gap passes
  }
  keys.expire(KeyAssembler::kGapMicros, out.data);
  if (telnet.terminalType()) out.terminalType = *telnet.terminalType();
  return out;
}

// ESC [ digits ; digits R, starting anywhere in the first 4,096 bytes and ending there.
bool holdsCursorReport(std::string_view data) {
  data = data.substr(0, 4096);
  for (std::size_t at = data.find('\x1b'); at != std::string_view::npos; at = data.find('\x1b', at + 1)) {
    std::size_t i = at + 1;
    if (i >= data.size() || data[i++] != '[') continue;
    const auto number = [&] {
      const std::size_t from = i;
      while (i < data.size() && data[i] >= '0' && data[i] <= '9') ++i;
      return i > from;
    };
    if (number() && i < data.size() && data[i++] == ';' && number() && i < data.size() && data[i] == 'R') return true;
  }
  return false;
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
  const bool askType = (data[0] & 4) != 0;
  std::uint32_t seed = 0;
  std::memcpy(&seed, data + 1, sizeof seed);
  const std::uint64_t delayMicros = 1 + std::uint64_t{data[5]} * 3000;  // well within the probe's second
  const std::string_view in = bytesOf(data + 6, std::min<std::size_t>(size - 6, 4096));

  const Decoded whole =
      throughLayers(in, options, askType, in.empty() ? std::vector<std::size_t>{} : std::vector{in.size()});
  const Decoded cut = throughLayers(in, options, askType, cutsOf(seed, in.size()));
  require(cut.data == whole.data, "the door's bytes do not depend on the cuts");
  require(cut.replies == whole.replies, "the answers do not depend on the cuts");
  require(cut.terminalType == whole.terminalType, "the terminal type does not depend on the cuts");
  require(whole.data.size() <= in.size(), "never more bytes than the caller sent");
  require(whole.terminalType.size() <= 40, "a terminal type of at most 40 bytes");
  if (!options.telnet) require(whole.replies.empty(), "nothing answered without telnet");

  const bool expected = !whole.data.empty() && (answersAnsi(whole.data[0]) || holdsCursorReport(whole.data));
  require(probeOverAPort(in, options, delayMicros) == expected,
          "the probe judges the first byte let through, or a cursor report among them");
  return 0;
}
