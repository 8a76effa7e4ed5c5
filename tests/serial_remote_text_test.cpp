// Texts to the caller: the block branch (with the rest of a partly taken text handed over after
// it) and the byte branch of a plain serial service, and sendLine's cut at 255 bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <string>

#include "common/exit_code.h"
#include "display/console.h"
#include "serial/fossil.h"
#include "serial/remote_text.h"
#include "support/fake_os.h"
#include "support/simulated_caller.h"

namespace {

class RemoteText : public testing::Test {
 protected:
  void SetUp() override { resetConsole(); }
  std::string screenRow(int row) const {
    std::string text;
    for (int column = 1; column <= kScreenColumns; ++column) {
      text += static_cast<char>(consoleScreen().at(column, row).ch);
    }
    return text;
  }

  FakeOs clock;
  SimulatedCaller caller{1};
  SimulatedDriver& driver = caller.driver;
};

}  // namespace

TEST_F(RemoteText, EmptyTextStillMakesOneBlockRequestAndShowsTheCallersBytes) {
  driver.callerSends("ab");
  sendText(1, "");
  EXPECT_EQ(driver.requestLog(),
            "init(255) block(1,0) status(1) read(1,97) screen(97) status(1) read(1,98) screen(98) status(1)");
  EXPECT_EQ(driver.callerReceived(), "");
  EXPECT_EQ(screenRow(1).substr(0, 3), "ab ");  // shown with the console's own putChar
  EXPECT_EQ(driver.receivePending(), 0u);
}

TEST_F(RemoteText, KeysPressedWhileATextGoesOutAreSwallowed) {
  driver.callerSendsAfter("hel", "\x1b[A");
  sendText(1, "hello");
  EXPECT_EQ(driver.callerReceived(), "hello");
  EXPECT_EQ(driver.requestLog(false),
            "init(255) block(1,5) read(1,27) screen(27) read(1,91) screen(91) read(1,65) screen(65)");
  EXPECT_FALSE(inputAvailable(1));  // nothing left for the door's own readers
}

TEST_F(RemoteText, WhatTheBlockRequestDidNotTakeFollowsInOrder) {
  driver.setTransmitBufferSize(4);
  driver.setDrainRate(1000);
  fossilWriteChar(1, '>');
  sendText(1, "0123456789");
  EXPECT_EQ(driver.handedOver(), ">0123456789");
  const auto& requests = driver.requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(describe(requests[2]), "block(1,10)");  // the whole text asked first, 3 bytes taken
  // Between tries the status request (carrier) waits for room; every later try asks for the rest.
  std::string retries;
  for (std::size_t i = 3; i < requests.size(); ++i) {
    if (requests[i].request == DriverRequest::WriteBlock) retries += describe(requests[i]) + " ";
  }
  EXPECT_EQ(retries.substr(0, 11), "block(1,7) ");
  driver.drainAll();
  EXPECT_EQ(driver.callerReceived(), ">0123456789");
}

TEST_F(RemoteText, ADeadLineEndsTheHandingOver) {
  driver.setTransmitBufferSize(4);
  driver.setDrainRate(100);  // 10 ms a byte
  driver.hangUpAt(25000);
  sendText(1, "0123456789");  // returns: carrier is gone before the rest fits
  EXPECT_FALSE(driver.connected());
  EXPECT_LT(driver.handedOver().size(), 10u);
  EXPECT_EQ(driver.callerReceived(), "01");
  // After the status that found no carrier, no further block request.
  const auto& requests = driver.requests();
  EXPECT_EQ(requests.back().request, DriverRequest::Status);
}

TEST_F(RemoteText, PlainSerialServiceGoesByteByByteAndTakesOneByteForEach) {
  driver.setSignature(0);  // no FOSSIL detection answer, but 01h-03h are served
  driver.callerSends("xyz");
  testing::internal::CaptureStdout();
  sendText(1, "ab");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "xy");
  EXPECT_EQ(driver.requestLog(), "init(255) write(1,97) status(1) read(1,120) write(1,98) status(1) read(1,121)");
  EXPECT_EQ(driver.callerReceived(), "ab");
  EXPECT_EQ(driver.receivePending(), 1u);  // "z" stays for later readers

  testing::internal::CaptureStdout();
  sendText(1, "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(driver.requestLog().substr(driver.requestLog().rfind(' ') + 1), "init(255)");  // nothing sent or read
}

TEST_F(RemoteText, AStandardOutputThatCannotBeWrittenEndsTheRun) {
  driver.setSignature(0);
  driver.callerSends("k");
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  dup2(full, STDOUT_FILENO);
  ExitCode code = ExitCode::LogOn;
  std::string line;
  try {
    sendText(1, "a");
  } catch (const RunEnded& ended) {
    code = ended.code;
    line = ended.consoleLine;
  }
  __fpurge(stdout);
  clearerr(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(full);
  EXPECT_EQ(code, ExitCode::WriteFailed);
  EXPECT_NE(line.find("standard output"), std::string::npos);
  EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST_F(RemoteText, SendLineAddsCrLfWithinTheCut) {
  struct Case {
    std::size_t length;
    std::string ending;
  };
  for (const Case& c : {Case{0, "\r\n"}, Case{253, "xx\r\n"}, Case{254, "xx\r"}, Case{255, "xxx"}}) {
    SimulatedDriver line(1);
    installFossilDriver(&line);
    sendLine(1, std::string(c.length, 'x'));
    const std::string& got = line.callerReceived();
    EXPECT_EQ(got.size(), std::min<std::size_t>(c.length + 2, 255)) << c.length;
    EXPECT_EQ(got.substr(got.size() - c.ending.size()), c.ending) << c.length;
    installFossilDriver(&driver);
  }
}
