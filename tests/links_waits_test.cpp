// The waits of the real links on the host's own clock and poll(): a caller's key at any moment of
// a prompt turn is seen by that turn, a blocked wait ends at once on a stop or a hang-up, a drain
// ends when the reader has read (and not before), and a caller who floods telnet negotiation
// without reading cannot grow what the door queues.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "display/console.h"
#include "platform/signals.h"
#include "run/door_state.h"
#include "screens/prompt_rotator.h"
#include "serial/ansi_probe.h"
#include "serial/fossil.h"
#include "serial/link_driver.h"
#include "serial/remote_text.h"
#include "support/door_fixture.h"
#include "support/link_peers.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The host's own services, with the program in the test's door directory.
class HostOs final : public OsServicesWrapper {
 public:
  explicit HostOs(std::string program) : OsServicesWrapper(hostOsServices()), program_(std::move(program)) {
    installOsServices(this);
  }
  ~HostOs() override { installOsServices(nullptr); }
  std::string programPath() override { return program_; }
  std::uint64_t randomSeed() override { return 1; }

 private:
  std::string program_;
};

// COM1 served by a stream link on `peer`, installed as the door's driver.
class RealPort {
 public:
  explicit RealPort(LinkPeer& peer, LinkOptions options = {}) {
    auto owned = std::make_unique<LinkPort>(makeStreamChannel(peer.doorIn(), peer.doorOut()), options, "COM1");
    port = owned.get();
    std::array<std::unique_ptr<LinkPort>, 4> ports;
    ports[0] = std::move(owned);
    driver = std::make_unique<LinkDriver>(std::move(ports));
    installFossilDriver(driver.get());
    fossilInit(0);
  }
  ~RealPort() { installFossilDriver(nullptr); }
  // Hands over bytes until neither the link's buffer nor the kernel's queue takes more.
  void fillUp() {
    const std::string block(4096, '#');
    while (fossilWriteBlock(0, reinterpret_cast<const std::uint8_t*>(block.data()), 4096) > 0) {
    }
  }
  LinkPort* port = nullptr;
  std::unique_ptr<LinkDriver> driver;
};

// Runs `action` on a thread of its own after `delay`, unless told to stand down first.
class Later {
 public:
  Later(std::chrono::microseconds delay, std::function<void()> action)
      : thread_([this, delay, action = std::move(action)] {
          const auto due = Clock::now() + delay;
          while (Clock::now() < due && !cancelled_) std::this_thread::sleep_for(200us);
          if (!cancelled_) action();
        }) {}
  ~Later() {
    cancelled_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> cancelled_{false};
  std::thread thread_;
};

class LinkWaits : public testing::Test {
 protected:
  void SetUp() override {
    installSignalHandlers();
    resetSignalFlags();
    setRemoteRun(true);
  }
  void TearDown() override {
    resetSignalFlags();
    setRemoteRun(false);
  }
  DoorFixture door;  // the console, the run state, a door directory
  HostOs host{door.directory() + "vorantis"};
};

}  // namespace

// The caller presses a key at a moment of the rotation; whatever the moment (away from the few
// microseconds in which a line is handed over), the turn's poll takes it and the rotation ends:
// the key never reaches sendText, which would show it locally and leave the rotation running.
TEST_F(LinkWaits, AKeyAtAnyMomentOfATurnIsSeenByThatTurn) {
  door.write("ansi/prompt.a1", "1\r\nP\r\n");
  doorState().themeSuffix = "1";
  for (int offsetMs = 3; offsetMs <= 115; offsetMs += 7) {
    SCOPED_TRACE(testing::Message() << "key " << offsetMs << " ms into the rotation");
    resetConsole();
    LinkPeer peer(LinkPeer::Kind::Socket);
    RealPort link(peer);
    {
      const Later key(std::chrono::milliseconds(offsetMs), [&] { peer.sendWhatFits("k"); });
      const Later giveUp(2s, [&] { peer.hangUp(); });  // a swallowed key would leave it rotating
      rotatePrompts();
    }
    EXPECT_TRUE(carrierPresent(0));              // ended by the key, not by the hang-up
    EXPECT_EQ(DoorFixture::screenRow(23), "P");  // and the key was not shown as swallowed
  }
}

// A wait that nothing on the line would end (the caller has stopped reading) ends on a stop
// (SIGTERM, Ctrl-C: the run then ends with 255 at its next console call) and on a hang-up (SIGHUP
// in a remote run, or the caller going away: a carrier loss).
TEST_F(LinkWaits, ABlockedWaitEndsOnAStopOrAHangUp) {
  enum class Stop { Terminate, Interrupt, HangUpSignal, CallerGone };
  const std::vector<std::pair<const char*, std::function<void()>>> waits = {
      {"drain", [] { waitOutputDrained(0); }},
      {"transmit", [] { fossilWriteChar(0, 'x'); }},
      {"sleep", [] { waitSeconds(10); }},
      {"release", [] { fossilDeinit(0); }},
  };
  for (const auto& [name, wait] : waits) {
    for (const Stop stop : {Stop::Terminate, Stop::Interrupt, Stop::HangUpSignal, Stop::CallerGone}) {
      SCOPED_TRACE(testing::Message() << name << ", stop " << static_cast<int>(stop));
      resetSignalFlags();
      LinkPeer peer(LinkPeer::Kind::Pipes);
      peer.stall(true);
      RealPort link(peer);
      link.fillUp();
      const auto started = Clock::now();
      {
        const Later signal(50ms, [&] {
          switch (stop) {
            case Stop::Terminate:
              ::kill(::getpid(), SIGTERM);
              break;
            case Stop::Interrupt:
              ::kill(::getpid(), SIGINT);
              break;
            case Stop::HangUpSignal:
              ::kill(::getpid(), SIGHUP);
              break;
            case Stop::CallerGone:
              peer.hangUp();
              break;
          }
        });
        const Later giveUp(5s, [&] { peer.stall(false); });  // lets a wait that missed the stop end
        wait();
      }
      EXPECT_LT(Clock::now() - started, 4s);
      const bool stopped = stop == Stop::Terminate || stop == Stop::Interrupt;
      EXPECT_EQ(takeBreakRequest(), stopped);
      if (!stopped && std::string(name) != "release") {
        EXPECT_FALSE(carrierPresent(0));
      }
    }
  }
}

// A drain returns once the reader has read what was queued (a TCP socket: once it has been sent),
// not before, on every kind of link a board hands over.
TEST_F(LinkWaits, ADrainEndsWhenTheReaderHasRead) {
  struct Case {
    const char* name;
    LinkPeer::Kind kind;
    bool tellsTheReader;  // else the kernel only says what it has passed on (sent, taken), at once
  };
  for (const Case& c :
       {Case{"TCP", LinkPeer::Kind::Socket, false}, Case{"socket pair", LinkPeer::Kind::SocketPair, true},
        Case{"pipes", LinkPeer::Kind::Pipes, true}, Case{"pty", LinkPeer::Kind::Pty, false}}) {
    SCOPED_TRACE(c.name);
    LinkPeer peer(c.kind);
    peer.stall(true);
    RealPort link(peer);
    const std::string text(3000, 'd');
    fossilWriteBlock(0, reinterpret_cast<const std::uint8_t*>(text.data()), 3000);
    std::atomic<bool> reading{false};
    {
      const Later resume(30ms, [&] {
        reading = true;
        peer.stall(false);
      });
      waitOutputDrained(0);
      if (c.tellsTheReader) {
        EXPECT_TRUE(reading.load());
      }
    }
    peer.stall(false);
    EXPECT_EQ(peer.received(3000), text);
  }
}

// A caller who stops reading and floods negotiation requests: the answers the door queues stay
// bounded, because the caller is not read while they wait.
TEST_F(LinkWaits, NegotiationFloodKeepsTheQueuedAnswersBounded) {
  LinkPeer peer(LinkPeer::Kind::Socket);
  peer.stall(true);
  RealPort link(peer, LinkOptions{true, false});
  std::string flood;
  for (int i = 0; i < 4096; ++i) flood += "\xff\xfb\x63\xff\xfd\x63";  // IAC WILL 99 IAC DO 99
  std::size_t sent = 0;
  for (int round = 0; round < 400; ++round) {
    sent += peer.sendWhatFits(flood);
    link.port->serve();  // what a wait does when the line is ready
  }
  EXPECT_GT(sent, 4 * flood.size());  // the caller did get a flood in
  EXPECT_LE(link.port->controlQueued(), 2 * (LinkPort::kControlLimit + LinkPort::kReceiveSize));
}

// While the door sleeps (the waits of the start-up), the link still reads and answers: a
// client's negotiation gets its answer within milliseconds, not when the door next polls.
TEST_F(LinkWaits, NegotiationIsAnsweredWhileTheDoorSleeps) {
  LinkPeer peer(LinkPeer::Kind::Socket);
  RealPort link(peer, LinkOptions{true, false});
  const std::string opening = peer.received(12);
  sendText(0, "found.");  // the text before the two-second wait
  std::atomic<bool> answered{false};
  {
    const Later client(50ms, [&] {
      peer.sendWhatFits("\xff\xfd\x18");  // DO TERMINAL-TYPE
      const std::string dontWill = "\xff\xfc\x18";
      answered = peer.received(opening.size() + 6 + dontWill.size(), 500).find(dontWill) != std::string::npos;
    });
    waitSeconds(1);
  }
  EXPECT_TRUE(answered.load());
}

// Once the line is gone nothing can change the answers, so no poll waits: the run's single look
// at the carrier after its choice loop ended on the hang-up answers at once.
TEST_F(LinkWaits, PollsOfALostLineNeverWait) {
  LinkPeer peer(LinkPeer::Kind::SocketPair);
  RealPort link(peer);
  peer.hangUp();
  const auto started = Clock::now();
  {
    const Later giveUp(3s, [] { requestBreak(); });  // ends a wait that should not be
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(carrierPresent(0));
  }
  EXPECT_LT(Clock::now() - started, 2s);
  EXPECT_FALSE(takeBreakRequest());
}
