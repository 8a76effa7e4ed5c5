// A screen's lines share full segments on TCP only while output keeps coming: the moment the door
// waits for anything else, what the kernel keeps back leaves. Here on a network's 1,500-byte MTU
// (in a network namespace of the test's own: loopback's own segments are too large for the
// kernel to keep anything back), with the start of a call: a line, "detecting ansi... ", and the
// timed wait before the probe.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>

#include "serial/link_driver.h"
#include "support/net_namespace.h"

namespace {

int unsent(int fd) {
  int bytes = -1;
  ::ioctl(fd, SIOCOUTQNSD, &bytes);
  return bytes;
}

// Everything the caller's side can read without waiting.
std::string readyBytes(int fd) {
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  return got;
}

// Runs in a child of its own (the namespace is the process's): "" when all holds, "skip: ..."
// when the host cannot give it a namespace, else what went wrong.
std::string startOfACallOnA1500ByteMtu() {
  if (std::string why = bench::enterOwnNetworkNamespace(); !why.empty()) return "skip: " + why;
  if (!bench::setLoopbackMtu(1500)) return "skip: cannot set loopback's MTU";
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return "no listener";
  const int door = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(door, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "no connection";
  const int caller = ::accept(listener, nullptr, nullptr);

  std::array<std::unique_ptr<LinkPort>, 4> ports;
  ports[0] = std::make_unique<LinkPort>(makeStreamChannel(door, door, true), LinkOptions{}, "COM1");
  LinkDriver driver(std::move(ports));
  driver.initialise(0);
  // sendLine(""), then sendText("detecting ansi... "): each a block write and a look for input.
  const auto send = [&](const std::string& text) {
    driver.writeBlock(0, reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint16_t>(text.size()));
    driver.status(0);
  };
  send("\r\n");
  send("detecting ansi... ");
  const std::string text = "\r\ndetecting ansi... ";
  // The second write of a run: kept back for the lines that would fill its segment.
  if (unsent(door) != 18) return "the text was not kept back (" + std::to_string(unsent(door)) + " unsent)";
  // Half the kernel's own bound for what it keeps back: the text must reach the caller before
  // the wait ends, not when that bound frees it.
  os().sleepMicros(100000);
  const std::string arrived = readyBytes(caller);
  if (arrived != text) return "before the wait ended the caller had " + testing::PrintToString(arrived);
  return "";
}

}  // namespace

TEST(TcpCork, WhatPrecedesATimedWaitLeavesAtOnce) {
  int verdict[2];
  ASSERT_EQ(::pipe(verdict), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(verdict[0]);
    const std::string said = startOfACallOnA1500ByteMtu();
    (void)!::write(verdict[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(verdict[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(verdict[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(verdict[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  if (said.rfind("skip: ", 0) == 0) GTEST_SKIP() << said.substr(6);
  EXPECT_EQ(said, "");
}
