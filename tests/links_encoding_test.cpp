// A telnet line whose encoding is the caller's to choose: the terminal type the client names
// decides it, until the door writes its first byte the two encodings tell apart; from there on
// the call keeps what it has.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "serial/link_driver.h"
#include "support/fake_os.h"
#include "support/link_peers.h"

using namespace std::string_literals;

namespace {

const std::string kSend = "\xff\xfa\x18\x01\xff\xf0"s;
std::string is(const std::string& name) { return "\xff\xfa\x18\x00"s + name + "\xff\xf0"s; }

class TelnetCall {
 public:
  explicit TelnetCall(LinkPeer& peer) : peer_(peer) {
    std::array<std::unique_ptr<LinkPort>, 4> ports;
    ports[0] = std::make_unique<LinkPort>(makeStreamChannel(peer.doorIn(), peer.doorOut()),
                                          LinkOptions{true, false, true}, "COM1");
    driver = std::make_unique<LinkDriver>(std::move(ports));
    driver->initialise(0);
  }
  // The door's bytes, through the line; returns what reached the caller since the last call.
  std::string write(const std::string& bytes) {
    driver->writeBlock(0, reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint16_t>(bytes.size()));
    for (int i = 0; i < 1000 && (driver->status(0).line & 0x40) == 0; ++i) {
    }
    return newBytes();
  }
  std::string newBytes(std::size_t atLeast = 1) {
    const std::string all = peer_.received(seen_ + atLeast);
    const std::string fresh = all.substr(seen_);
    seen_ = all.size();
    return fresh;
  }
  // The caller's bytes, and a key after them: once the key is in, the door has read them all.
  std::string fromCaller(const std::string& bytes) {
    peer_.send(bytes + "k");
    std::string got;
    for (int i = 0; i < 1000 && got.find('k') == std::string::npos; ++i)
      while ((driver->status(0).line & 0x01) != 0) got += static_cast<char>(driver->receive(0));
    return got.substr(0, got.find('k'));
  }
  std::unique_ptr<LinkDriver> driver;

 private:
  LinkPeer& peer_;
  std::size_t seen_ = 0;
};

}  // namespace

TEST(CallersEncoding, TheTerminalTypeDecidesUntilTheFirstByteThatDiffers) {
  struct Case {
    const char* what;
    std::optional<std::string> before;  // named before the first block character (none: refused)
    std::string after;                  // named later
    std::string firstBlock, laterBlock;
    std::string typed;                  // é as the caller's terminal sends it, as the door gets it
  };
  const Case cases[] = {
      {"a UTF-8 terminal", "XTERM-256COLOR", "", "\xe2\x96\x88", "\xe2\x96\x88", "\x82"},
      {"a BBS client", "ANSI", "", "\xdb", "\xdb", "\xc3\xa9"},
      {"no name at all", std::nullopt, "", "\xdb", "\xdb", "\xc3\xa9"},
      {"a name that comes too late", "", "xterm", "\xdb", "\xdb", "\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RealWaitOs os;
    LinkPeer peer(LinkPeer::Kind::Socket);
    TelnetCall call(peer);
    EXPECT_TRUE(call.newBytes().ends_with("\xff\xfd\x18"s));  // DO TERMINAL-TYPE
    const bool names = c.before.has_value() && !c.before->empty();
    EXPECT_EQ(call.fromCaller(names || !c.after.empty() ? "\xff\xfb\x18"s : "\xff\xfc\x18"s), "");
    if (names || !c.after.empty()) {
      EXPECT_EQ(call.newBytes(), kSend);
    }
    EXPECT_EQ(call.write("detecting ansi... "), "detecting ansi... ");  // ASCII decides nothing
    if (names) {
      EXPECT_EQ(call.fromCaller(is(*c.before)), "");
    }
    EXPECT_EQ(call.write("\xdb"), c.firstBlock);
    if (!c.after.empty()) {
      EXPECT_EQ(call.fromCaller(is(c.after)), "");
    }
    EXPECT_EQ(call.write("\xdb"), c.laterBlock);
    EXPECT_EQ(call.fromCaller("\xc3\xa9"), c.typed);
  }
}
