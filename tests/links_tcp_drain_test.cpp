// The drain on a TCP socket: what the kernel has not sent yet holds a drain only from a few segments
// on, so that on a slow line the next small lines join the rest in its segments; and a hang-up
// after a drain still lets that rest leave whole.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>
#include <thread>

#include "serial/link_driver.h"
#include "serial/link_io.h"
#include "support/fake_os.h"

namespace {

// A loopback connection with small segments and a caller that reads nothing until told, through
// a small window: what the door writes past that window stays unsent in the door's kernel.
class StalledTcp {
 public:
  StalledTcp() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 1000, window = 4096;
    ::setsockopt(listener, IPPROTO_TCP, TCP_MAXSEG, &small, sizeof small);
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);  // the caller's, once accepted
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener, 1), 0);
    EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    door = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setsockopt(door, IPPROTO_TCP, TCP_MAXSEG, &small, sizeof small);
    EXPECT_EQ(::connect(door, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    caller = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    EXPECT_GE(caller, 0);
    length = sizeof segment;
    EXPECT_EQ(::getsockopt(door, IPPROTO_TCP, TCP_MAXSEG, &segment, &length), 0);
  }
  ~StalledTcp() {
    if (reader_.joinable()) reader_.join();
    ::close(door);
    ::close(caller);
  }
  int unsent() const {
    int bytes = -1;
    ::ioctl(door, SIOCOUTQNSD, &bytes);
    return bytes;
  }
  // The caller starts reading after `delayMs`, until the connection ends.
  void readAfter(int delayMs) {
    reader_ = std::thread([this, delayMs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      char buffer[4096];
      for (;;) {
        pollfd p{caller, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) return;
        const ssize_t n = ::read(caller, buffer, sizeof buffer);
        if (n <= 0) return;
        received.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }
  // Returns what the caller read, once it has seen the end.
  const std::string& receivedAll() {
    if (reader_.joinable()) reader_.join();
    return received;
  }

  int door = -1, caller = -1;
  int segment = 0;

 private:
  std::string received;
  std::thread reader_;
};

class TcpPort {
 public:
  explicit TcpPort(int fd) {
    std::array<std::unique_ptr<LinkPort>, 4> ports;
    ports[0] = std::make_unique<LinkPort>(makeStreamChannel(fd, fd, true), LinkOptions{}, "COM1");
    driver = std::make_unique<LinkDriver>(std::move(ports));
    driver->initialise(0);
  }
  // A line handed over, then one status request: the first look of a drain.
  bool lineDrained(const std::string& line) {
    driver->writeBlock(0, reinterpret_cast<const std::uint8_t*>(line.data()), static_cast<std::uint16_t>(line.size()));
    return (driver->status(0).line & 0x40) != 0;
  }
  std::unique_ptr<LinkDriver> driver;
};

const std::string kLine = std::string(98, 'x') + "\r\n";

}  // namespace

// Lines written one by one past what the caller takes: while less than the allowance waits
// unsent, the drain is over (the next line joins it); from there on, it waits.
TEST(TcpDrain, AFewUnsentBytesEndTheDrainAndAFewSegmentsHoldIt) {
  RealWaitOs os;
  StalledTcp tcp;
  const int allowed = tcpUnsentAllowed(tcp.segment);
  ASSERT_GT(tcp.segment, static_cast<int>(kLine.size()));
  ASSERT_GE(allowed, tcp.segment);
  TcpPort port(tcp.door);
  bool sawPartial = false, sawFull = false;
  for (int i = 0; i < 400 && !sawFull; ++i) {
    const bool drained = port.lineDrained(kLine);
    const int unsent = tcp.unsent();
    if (unsent > 0 && unsent < allowed) {
      sawPartial = true;
      EXPECT_TRUE(drained) << unsent << " bytes unsent, segment " << tcp.segment;
    } else if (unsent >= allowed) {
      sawFull = true;
      EXPECT_FALSE(drained) << unsent << " bytes unsent, segment " << tcp.segment;
    }
  }
  EXPECT_TRUE(sawPartial);
  EXPECT_TRUE(sawFull);
}

// The last line of a goodbye, left unsent by a drain, still reaches the caller whole when the
// line is hung up at once and the caller presses a key after the hang-up (which would reset the
// connection and drop whatever was unsent).
TEST(TcpDrain, AHangUpAfterADrainLetsTheRestLeaveFirst) {
  RealWaitOs os;
  StalledTcp tcp;
  TcpPort port(tcp.door);
  std::string written;
  while (tcp.unsent() <= 0) {
    port.lineDrained(kLine);
    written += kLine;
    ASSERT_LT(written.size(), 1u << 20);
  }
  ASSERT_LT(tcp.unsent(), tcpUnsentAllowed(tcp.segment));
  tcp.readAfter(50);
  port.driver->setDtr(0, 0);
  EXPECT_EQ(::write(tcp.caller, "k", 1), 1);
  const std::string& received = tcp.receivedAll();
  EXPECT_EQ(received.size(), written.size());
  EXPECT_TRUE(received == written);
}

// The lines of a screen share full segments: from the second line on, a short rest waits in
// the kernel for the lines after it, without holding the drain. The moment the door asks the
// line for anything but a drain (here, whether a key has come), that rest is sent, and the next
// line (a key's overlay) leaves at once.
TEST(TcpDrain, ScreenLinesWaitForFullSegmentsUntilTheDoorLooksForAKey) {
  RealWaitOs os;
  StalledTcp tcp;
  ASSERT_LE(4 * tcp.segment, tcpUnsentAllowed(tcp.segment));
  TcpPort port(tcp.door);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(port.lineDrained(kLine));
  EXPECT_EQ(tcp.unsent(), static_cast<int>(2 * kLine.size()));
  EXPECT_EQ(port.driver->status(0).line & 0x01, 0);  // the door looks for a key
  EXPECT_EQ(tcp.unsent(), 0);
  EXPECT_TRUE(port.lineDrained(kLine));
  EXPECT_EQ(tcp.unsent(), 0);
  tcp.readAfter(0);
  port.driver->setDtr(0, 0);
  const std::string& received = tcp.receivedAll();
  EXPECT_EQ(received, kLine + kLine + kLine + kLine);
}
