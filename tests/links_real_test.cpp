// What only the real links do: terminal settings taken over and given back, the kernel's queue
// in the output-empty bit, telnet and UTF-8 on the wire, the idle rule, and request 13h.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include "display/console.h"
#include "platform/signals.h"
#include "serial/link_driver.h"
#include "serial/link_io.h"
#include "support/fake_os.h"
#include "support/link_peers.h"

using namespace std::string_literals;

namespace {

// Port 0 served by a stream link on `peer`.
class OnePort {
 public:
  OnePort(LinkPeer& peer, LinkOptions options = {}, bool tty = false) {
    std::array<std::unique_ptr<LinkPort>, 4> ports;
    auto channel = tty ? makeTtyChannel(peer.deviceName()) : makeStreamChannel(peer.doorIn(), peer.doorOut());
    ports[0] = std::make_unique<LinkPort>(std::move(channel), options, "COM1");
    driver = std::make_unique<LinkDriver>(std::move(ports));
  }
  DriverStatus status() { return driver->status(0); }
  void send(const std::string& bytes) {
    std::size_t taken = 0;
    while (taken < bytes.size())
      taken += driver->writeBlock(0, reinterpret_cast<const std::uint8_t*>(bytes.data()) + taken,
                                  static_cast<std::uint16_t>(bytes.size() - taken));
  }
  void drain() {
    for (int i = 0; i < 1000 && (status().line & 0x40) == 0; ++i) {
    }
  }
  std::string receiveAll() {
    std::string got;
    for (int i = 0; i < 50 && (status().line & 0x01) == 0; ++i) {
    }
    while ((status().line & 0x01) != 0) got += static_cast<char>(driver->receive(0));
    return got;
  }
  std::unique_ptr<LinkDriver> driver;
};

// A line that takes only `budget` bytes and keeps them.
class ScriptedChannel final : public LinkChannel {
 public:
  std::string wire;
  std::size_t budget = 1 << 20;
  bool open(std::string&) override { return true; }
  void release() override {}
  IoResult read(std::uint8_t*, std::size_t) override { return {}; }
  IoResult write(const std::uint8_t* bytes, std::size_t count) override {
    const std::size_t n = std::min(count, budget - std::min(budget, wire.size()));
    wire.append(reinterpret_cast<const char*>(bytes), n);
    return {n, false};
  }
  std::optional<bool> modemCarrier() override { return std::nullopt; }
  bool kernelOutputDrained() override { return true; }
  bool lowerDtr() override { return false; }
  void raiseDtr() override {}
  void discardKernelOutput() override {}
  void discardKernelInput() override {}
  DrainWake drainWake() override { return {}; }
  void watch(DescriptorWatcher*, bool, bool) override {}
};

termios settingsOf(int fd) {
  termios t{};
  EXPECT_EQ(::tcgetattr(fd, &t), 0);
  return t;
}

}  // namespace

TEST(TerminalLink, RawWhileInServiceAndGivenBackAsFound) {
  RealWaitOs os;
  LinkPeer peer(LinkPeer::Kind::Pty);
  const termios found = settingsOf(peer.doorIn());
  ASSERT_NE(found.c_lflag & ECHO, 0u);  // a board's terminal: cooked, echo on
  const int flags = ::fcntl(peer.doorIn(), F_GETFL);
  OnePort port(peer);

  for (int round = 0; round < 2; ++round) {
    port.driver->initialise(0);
    const termios raw = settingsOf(peer.doorIn());
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(cfgetospeed(&raw), cfgetospeed(&found));
    peer.send("\r");
    EXPECT_EQ(port.receiveAll(), "\r");  // CR stays CR, and no echo came back
    EXPECT_EQ(peer.received(1, 50), "");
    if (round == 0) {
      port.driver->deinitialise(0);
    } else {
      restoreLinkTerminals();  // the way out that skips deinitialise: exit, a fatal signal
    }
    const termios after = settingsOf(peer.doorIn());
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    EXPECT_EQ(after.c_iflag, found.c_iflag);
    EXPECT_EQ(after.c_oflag, found.c_oflag);
    EXPECT_EQ(::fcntl(peer.doorIn(), F_GETFL), flags);  // not left non-blocking for the board
  }
}

TEST(TerminalLink, ATtyLinkNeverDropsDtrOnClose) {
  RealWaitOs os;
  LinkPeer peer(LinkPeer::Kind::Pty);
  termios withHangUp = settingsOf(peer.doorIn());
  withHangUp.c_cflag |= HUPCL;
  ASSERT_EQ(::tcsetattr(peer.doorIn(), TCSANOW, &withHangUp), 0);
  OnePort port(peer, {}, true);
  port.driver->initialise(0);
  EXPECT_EQ(settingsOf(peer.doorIn()).c_cflag & HUPCL, 0u);
  EXPECT_EQ(settingsOf(peer.doorIn()).c_lflag & ECHO, 0u);
  port.driver->deinitialise(0);
  const termios after = settingsOf(peer.doorIn());
  EXPECT_EQ(after.c_cflag & HUPCL, 0u);  // still clear after the close
  EXPECT_EQ(after.c_lflag, withHangUp.c_lflag);
}

TEST(StreamLink, OutputIsEmptyOnlyOnceTheKernelHasPassedItOn) {
  RealWaitOs os;
  LinkPeer peer(LinkPeer::Kind::Pipes);
  peer.stall(true);
  OnePort port(peer);
  port.driver->initialise(0);
  port.send("waiting in the pipe");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(port.status().line & 0x60, 0x20);  // own buffer empty, pipe not
  peer.stall(false);
  EXPECT_EQ(peer.received(19), "waiting in the pipe");
  port.drain();
  EXPECT_EQ(port.status().line & 0x60, 0x60);
}

TEST(StreamLink, AnOutputWhoseReaderHasGoneIsALostCarrier) {
  RealWaitOs os;
  LinkPeer input(LinkPeer::Kind::Pipes), output(LinkPeer::Kind::Pipes);
  std::array<std::unique_ptr<LinkPort>, 4> ports;
  ports[0] = std::make_unique<LinkPort>(makeStreamChannel(input.doorIn(), output.doorOut()), LinkOptions{}, "COM1");
  LinkDriver driver(std::move(ports));
  driver.initialise(0);
  EXPECT_NE(driver.status(0).modem & 0x80, 0);
  output.hangUp();                              // the caller's reader is gone, its keyboard is not
  EXPECT_EQ(driver.status(0).modem & 0x80, 0);  // seen before anything is written
}

TEST(TelnetLink, NegotiatesEscapesAndFiltersOnTheWire) {
  RealWaitOs os;
  LinkPeer peer(LinkPeer::Kind::Socket);
  OnePort port(peer, {true, false});
  port.driver->initialise(0);
  const std::string opening = "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00"s;
  EXPECT_EQ(peer.received(opening.size()), opening);

  port.send("\xff\x1b[0m"s);
  port.drain();
  EXPECT_EQ(peer.received(opening.size() + 6).substr(opening.size()), "\xff\xff\x1b[0m"s);

  // The client agrees, asks for a terminal type, and answers the probe with a NOP inside.
  peer.send(
      "\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00\xff\xfb\x18\x1b[\xff\xf1"
      "24;80R\r\0x\r\n"s);
  EXPECT_EQ(port.receiveAll(), "\x1b[24;80R\rx\r");
  port.drain();
  EXPECT_EQ(peer.received(opening.size() + 9).substr(opening.size() + 6), "\xff\xfe\x18"s);  // DONT TTYPE
}

TEST(TelnetLink, AnswersToNegotiationAreNotTheDoorsOutput) {
  RealWaitOs os;
  LinkPeer peer(LinkPeer::Kind::Pipes);
  peer.stall(true);  // nothing leaves the pipe
  OnePort port(peer, {true, false});
  port.driver->initialise(0);
  EXPECT_EQ(port.status().line & 0x60, 0x60);  // the opening negotiation is still in the pipe
  peer.stall(false);
  port.driver->transmit(0, '.');  // the door's text before the probe, read by the caller
  port.status();
  EXPECT_EQ(peer.received(13).substr(12), ".");
  peer.stall(true);
  peer.send("\xff\xfd\x18"s);  // DO TTYPE, answered at the purge before the probe
  port.driver->purgeInput(0);
  EXPECT_EQ(port.status().line & 0x60, 0x60);  // so the probe still goes out
  port.driver->transmit(0, 'a');
  EXPECT_EQ(port.status().line & 0x60, 0x20);  // the door's own byte waits in the pipe
  peer.stall(false);
  EXPECT_EQ(peer.received(17).substr(13),
            "\xff\xfc\x18"
            "a"s);
  port.drain();
  EXPECT_EQ(port.status().line & 0x60, 0x60);
}

TEST(Utf8Link, GlyphsOutAndCp437In) {
  RealWaitOs os;
  LinkPeer peer(LinkPeer::Kind::Socket);
  OnePort port(peer, {false, true});
  port.driver->initialise(0);
  port.send("\xc9\xcd\xbb\r\n\x1b[1m\xff"s);
  port.drain();
  EXPECT_EQ(peer.received(17), "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\r\n\x1b[1m\xc2\xa0");  // ╔═╗
  peer.send("\xc3\xa9\xe2\x82\xac\xe2\x96");  // é, € (no CP437 byte: SUB), and half of █
  peer.send("\x88");
  EXPECT_EQ(port.receiveAll(), "\x82\x1a\xdb");
}

TEST(Utf8Link, APurgeNeverCutsACharacterOrAnEscapeInTwo) {
  FakeOs os;
  for (const LinkOptions options : {LinkOptions{false, true}, LinkOptions{true, false}}) {
    auto owned = std::make_unique<ScriptedChannel>();
    ScriptedChannel& line = *owned;
    std::array<std::unique_ptr<LinkPort>, 4> ports;
    ports[0] = std::make_unique<LinkPort>(std::move(owned), options, "COM1");
    LinkDriver driver(std::move(ports));
    driver.initialise(0);
    line.wire.clear();
    line.budget = 4;                                             // the descriptor takes 4 bytes, then is full
    const std::string text(40, options.utf8 ? '\xdb' : '\xff');  // 3 or 2 bytes each on the wire
    driver.writeBlock(0, reinterpret_cast<const std::uint8_t*>(text.data()), 40);
    driver.status(0);  // queued bytes go out at the next status request or wait
    ASSERT_EQ(line.wire.size(), 4u);
    driver.purgeOutput(0);
    line.budget = 1000;
    driver.transmit(0, '!');
    driver.status(0);
    EXPECT_EQ(line.wire, options.utf8 ? "\xe2\x96\x88\xe2\x96\x88!" : "\xff\xff\xff\xff!");
  }
}

TEST(IdleRule, OnlyAPollAfterARoundThatFoundNothingWaits) {
  FakeOs os;
  resetConsole();
  LinkPeer peer(LinkPeer::Kind::Socket);
  OnePort port(peer);
  port.driver->initialise(0);
  const auto waitsDuring = [&](const std::function<void()>& requests) {
    const int before = os.idleWaits;
    requests();
    return os.idleWaits - before;
  };
  const auto round = [&] {  // a pass of the choice loop: the line, the keyboard, the carrier
    port.status();
    keyWaiting();
    port.status();
  };
  port.status();
  // The first round answers at once; the poll after it waits, and so does every round after that.
  EXPECT_EQ(waitsDuring(round), 0);
  EXPECT_EQ(waitsDuring([&] { port.status(); }), 1);
  EXPECT_EQ(waitsDuring([&] { round(), round(), round(); }), 2);
  // Anything else the door does starts a fresh round: a prompt turn's polls, made right after
  // its line went out, never wait before the next line.
  port.driver->transmit(0, 'a');
  EXPECT_EQ(waitsDuring(round), 0);
  // A byte that came in is news: answered at once, by the poll after it too.
  round(), round();
  peer.send("k");
  EXPECT_EQ(waitsDuring([&] {
              EXPECT_NE(port.status().line & 0x01, 0);
              EXPECT_NE(port.status().line & 0x01, 0);
            }),
            0);
  resetConsole();
}

TEST(LinkDriverScreen, Request13hShowsTheByteThroughTheConsole) {
  resetConsole();
  std::array<std::unique_ptr<LinkPort>, 4> none;
  LinkDriver driver(std::move(none));
  for (const char c : "A\x1b[2J"s) driver.writeScreen(static_cast<std::uint8_t>(c));
  // Shown as bytes, not interpreted: the ESC is a cell of its own and nothing was cleared.
  EXPECT_EQ(consoleScreen().at(1, 1).ch, 'A');
  EXPECT_EQ(consoleScreen().at(2, 1).ch, 0x1b);
  EXPECT_EQ(consoleScreen().at(3, 1).ch, '[');
}

TEST(StreamLink, SighupInARemoteRunIsACarrierLossThatDropsTheSocket) {
  FakeOs os;
  LinkPeer peer(LinkPeer::Kind::Socket);
  OnePort port(peer);
  port.driver->initialise(0);
  installSignalHandlers();
  setRemoteRun(true);
  std::raise(SIGHUP);
  EXPECT_EQ(port.status().modem & 0x80, 0);
  EXPECT_TRUE(peer.sawEnd());  // and a caller still connected is dropped: the run ends with 99
  resetSignalFlags();
  setRemoteRun(false);
  EXPECT_EQ(port.status().modem & 0x80, 0);  // lost for good
}
