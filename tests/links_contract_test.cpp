// The driver requests' contracts (what each does to the caller's line, to DTR and to the two
// buffers), run alike on the simulated driver and on real links: a stream on a pseudo-terminal
// (what a stdio link is on a board's terminal), a tty link on the same kind of device, a TCP
// loopback socket and a pair of pipes.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "serial/link_driver.h"
#include "serial/simulated_driver.h"
#include "support/fake_os.h"
#include "support/link_peers.h"

namespace {

// The hand-advanced clock of the tests; for real links an idle wait also waits on the link's
// descriptors for real, so that what the kernel moves meanwhile is there afterwards.
using ContractOs = RealWaitOs;

// One way of serving port 0, with the caller at its far end.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual FossilDriver& driver() = 0;
  virtual void callerSends(std::string_view bytes) = 0;
  // What reached the caller, waiting a little for at least `atLeast` bytes.
  virtual std::string callerGot(std::size_t atLeast, int patienceMs = 2000) = 0;
  virtual void stallCaller(bool stalled) = 0;
  virtual void hangUp() = 0;
  // After DTR was lowered: whether the caller saw the line end; nullopt where a link cannot
  // hang up from its side (a terminal, a pipe).
  virtual std::optional<bool> callerSawEnd() = 0;
  // After deinitialise: the connection is still there for the next program.
  virtual bool lineStillUp() = 0;
};

class SimulatedBackend final : public Backend {
 public:
  SimulatedBackend() : driver_(0) {}
  FossilDriver& driver() override { return driver_; }
  void callerSends(std::string_view bytes) override { driver_.callerSends(bytes); }
  std::string callerGot(std::size_t, int) override { return driver_.callerReceived(); }
  void stallCaller(bool stalled) override { driver_.setDrainRate(stalled ? 1 : 0); }
  void hangUp() override { driver_.hangUp(); }
  std::optional<bool> callerSawEnd() override { return !driver_.connected(); }
  bool lineStillUp() override { return driver_.connected(); }

 private:
  SimulatedDriver driver_;
};

enum class Link { StreamOnPty, TtyOnPty, Socket, Pipes };

class RealBackend final : public Backend {
 public:
  explicit RealBackend(Link link) : peer_(peerKind(link)) {
    std::unique_ptr<LinkChannel> channel;
    if (link == Link::TtyOnPty)
      channel = makeTtyChannel(peer_.deviceName());
    else
      channel = makeStreamChannel(peer_.doorIn(), peer_.doorOut(), link == Link::Socket);
    std::array<std::unique_ptr<LinkPort>, 4> ports;
    ports[0] = std::make_unique<LinkPort>(std::move(channel), LinkOptions{}, "COM1");
    driver_ = std::make_unique<LinkDriver>(std::move(ports));
  }
  FossilDriver& driver() override { return *driver_; }
  void callerSends(std::string_view bytes) override { peer_.send(bytes); }
  std::string callerGot(std::size_t atLeast, int patienceMs) override { return peer_.received(atLeast, patienceMs); }
  void stallCaller(bool stalled) override { peer_.stall(stalled); }
  void hangUp() override { peer_.hangUp(); }
  std::optional<bool> callerSawEnd() override {
    if (peer_.kind() != LinkPeer::Kind::Socket) return std::nullopt;
    return peer_.sawEnd();
  }
  bool lineStillUp() override {
    // The door's side can still reach the caller, and the caller has not seen an end.
    const char probe = 'z';
    const std::size_t before = peer_.received().size();
    if (::write(peer_.doorOut(), &probe, 1) != 1) return false;
    return peer_.received(before + 1).size() == before + 1 && !peer_.sawEnd(0);
  }

 private:
  static LinkPeer::Kind peerKind(Link link) {
    switch (link) {
      case Link::Socket:
        return LinkPeer::Kind::Socket;
      case Link::Pipes:
        return LinkPeer::Kind::Pipes;
      default:
        return LinkPeer::Kind::Pty;
    }
  }

  LinkPeer peer_;  // outlives the driver, which uses its descriptors
  std::unique_ptr<LinkDriver> driver_;
};

enum class Served { Simulated, StreamOnPty, TtyOnPty, Socket, Pipes };

std::string nameOf(const testing::TestParamInfo<Served>& info) {
  switch (info.param) {
    case Served::Simulated:
      return "Simulated";
    case Served::StreamOnPty:
      return "StreamOnPty";
    case Served::TtyOnPty:
      return "TtyOnPty";
    case Served::Socket:
      return "Socket";
    case Served::Pipes:
      return "Pipes";
  }
  return "?";
}

class LinkContract : public testing::TestWithParam<Served> {
 protected:
  LinkContract() {
    const Served served = GetParam();
    os.realWaits = served != Served::Simulated;
    if (served == Served::Simulated)
      backend = std::make_unique<SimulatedBackend>();
    else
      backend = std::make_unique<RealBackend>(static_cast<Link>(static_cast<int>(served) - 1));
  }

  FossilDriver& driver() { return backend->driver(); }
  DriverStatus status() { return driver().status(0); }
  bool carrier() { return (status().modem & 0x80) != 0; }
  bool inputWaits() { return (status().line & 0x01) != 0; }
  bool outputEmpty() { return (status().line & 0x60) == 0x60; }

  // Polls as the door's waits do, up to `turns` status requests, until `done` holds.
  bool pollUntil(const std::function<bool()>& done, int turns = 2000) {
    for (int i = 0; i < turns; ++i)
      if (done()) return true;
    return false;
  }
  // Hands the whole text over as the door's texts go out: block writes, the rest after them.
  void handOver(const std::string& text) {
    std::size_t taken = 0;
    while (taken < text.size() && carrier()) {
      const auto rest = static_cast<std::uint16_t>(std::min<std::size_t>(text.size() - taken, 60000));
      taken += driver().writeBlock(0, reinterpret_cast<const std::uint8_t*>(text.data()) + taken, rest);
    }
  }
  // Hands over until the driver's transmit buffer is full; the number of bytes handed over.
  std::size_t fill() {
    const std::string block(512, '#');
    std::size_t total = 0;
    for (int i = 0; i < 100000 && (status().line & 0x20) != 0; ++i)
      total += driver().writeBlock(0, reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
    return total;
  }

  ContractOs os;
  std::unique_ptr<Backend> backend;
};

}  // namespace

TEST_P(LinkContract, AnIdleLineHasCarrierAndNothingPending) {
  EXPECT_EQ(driver().initialise(kDetectionPort), kDriverSignature);
  EXPECT_EQ(driver().initialise(0), kDriverSignature);
  const DriverStatus s = status();
  EXPECT_EQ(s.modem & 0x88, 0x88);
  EXPECT_EQ(s.line & 0x61, 0x60);
}

TEST_P(LinkContract, BytesGoOutInOrderAndTheDrainWaitEnds) {
  driver().initialise(0);
  std::string text;
  for (int i = 0; i < 20000; ++i) text += static_cast<char>('a' + i % 26);
  handOver(text);
  for (const char c : std::string("\r\n\xff")) driver().transmit(0, static_cast<std::uint8_t>(c));
  EXPECT_TRUE(pollUntil([&] { return outputEmpty() || !carrier(); }));
  EXPECT_TRUE(carrier());
  EXPECT_EQ(backend->callerGot(text.size() + 3), text + "\r\n\xff");
}

TEST_P(LinkContract, TheCallersBytesArriveAndAPurgeDropsThem) {
  driver().initialise(0);
  backend->callerSends("ab\x1b[A");
  EXPECT_TRUE(pollUntil([&] { return inputWaits(); }));
  std::string got;
  while (inputWaits()) got += static_cast<char>(driver().receive(0));
  EXPECT_EQ(got, "ab\x1b[A");

  backend->callerSends("dropped");
  EXPECT_TRUE(pollUntil([&] { return inputWaits(); }));
  driver().purgeInput(0);
  EXPECT_FALSE(inputWaits());
  backend->callerSends("q");
  EXPECT_TRUE(pollUntil([&] { return inputWaits(); }));
  EXPECT_EQ(driver().receive(0), 'q');
}

TEST_P(LinkContract, APurgeDropsTheOutputThatWaits) {
  driver().initialise(0);
  backend->stallCaller(true);
  const std::size_t handed = fill();
  ASSERT_GE(handed, LinkPort::kTransmitSize);
  driver().purgeOutput(0);
  EXPECT_NE(status().line & 0x20, 0);  // room again at once
  backend->stallCaller(false);
  EXPECT_TRUE(pollUntil([&] { return outputEmpty(); }));
  // What the kernel had already taken still arrives, what waited in the driver never does.
  EXPECT_LT(backend->callerGot(handed, 200).size(), handed);
}

TEST_P(LinkContract, TransmitWaitsForRoomAndGivesUpWhenTheCallerGoes) {
  driver().initialise(0);
  backend->stallCaller(true);
  fill();
  os.at(os.now() + 50000, [&] { backend->hangUp(); });
  driver().transmit(0, 'x');  // returns: the line is gone
  EXPECT_TRUE(pollUntil([&] { return !carrier(); }));
  EXPECT_TRUE(pollUntil([&] { return outputEmpty() || !carrier(); }, 1));  // a drain wait ends at once
}

TEST_P(LinkContract, AHangUpIsACarrierLossForGood) {
  driver().initialise(0);
  backend->callerSends("k");
  EXPECT_TRUE(pollUntil([&] { return inputWaits(); }));
  backend->hangUp();
  EXPECT_TRUE(pollUntil([&] { return !carrier(); }));
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(carrier());
  EXPECT_EQ(driver().receive(0), 'k');  // what came before the drop is still there
  driver().transmit(0, 'x');            // neither waits on a dead line
  driver().writeBlock(0, reinterpret_cast<const std::uint8_t*>("yz"), 2);
}

TEST_P(LinkContract, LoweringDtrDropsTheLine) {
  driver().initialise(0);
  driver().transmit(0, 'g');
  EXPECT_TRUE(pollUntil([&] { return outputEmpty(); }));
  driver().setDtr(0, 0);
  EXPECT_TRUE(pollUntil([&] { return !carrier(); }));
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(carrier());
  if (const auto sawEnd = backend->callerSawEnd()) {
    EXPECT_TRUE(*sawEnd);
  }
  driver().deinitialise(0);
}

TEST_P(LinkContract, DeinitialiseKeepsTheLineForTheNextProgram) {
  driver().initialise(0);
  handOver("welcome\r\n");
  EXPECT_TRUE(pollUntil([&] { return outputEmpty(); }));
  driver().deinitialise(0);
  EXPECT_EQ(backend->callerGot(9).substr(0, 9), "welcome\r\n");
  EXPECT_TRUE(backend->lineStillUp());
}

INSTANTIATE_TEST_SUITE_P(EveryLink, LinkContract,
                         testing::Values(Served::Simulated, Served::StreamOnPty, Served::TtyOnPty, Served::Socket,
                                         Served::Pipes),
                         nameOf);
