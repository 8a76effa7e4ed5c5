// The word the door leaves for its front door: which descriptor it may go to (never the standard
// streams, a socket or a terminal, which may be the caller's line), and what the run flow's note
// makes of a 99.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "run/outcome_report.h"

namespace {

// What reportOutcome wrote to the read end `fd`, without waiting.
std::string drained(int fd) {
  char buffer[64];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

}  // namespace

TEST(OutcomeReport, ANoteTellsTheLineDropsApart) {
  forgetLineDrop();
  EXPECT_STREQ(outcomeWord(ExitCode::LogOff), "hung-up");  // a 99 without a note: the line went
  noteLineDrop(LineDrop::NoAnswer);
  EXPECT_STREQ(outcomeWord(ExitCode::LogOff), "no-answer");
  noteLineDrop(LineDrop::LoggedOff);
  EXPECT_STREQ(outcomeWord(ExitCode::LogOff), "logged-off");
  EXPECT_STREQ(outcomeWord(ExitCode::LogOn), "logged-on");
  EXPECT_STREQ(outcomeWord(ExitCode::Break), "stopped");
  for (const ExitCode fault : {ExitCode::NoTheme, ExitCode::LogUnavailable, ExitCode::Internal, ExitCode::FileNotFound,
                               ExitCode::BadNumber, ExitCode::BadPort, ExitCode::NoFossil})
    EXPECT_STREQ(outcomeWord(fault), "fault");
  forgetLineDrop();
}

TEST(OutcomeReport, GoesOnlyToAPipeOrFileFromDescriptorThreeUp) {
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_NONBLOCK), 0);
  reportOutcome(ExitCode::LogOn, std::to_string(pipe[1]).c_str());
  EXPECT_EQ(drained(pipe[0]), "logged-on\n");

  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
  const int saved = ::dup(2);
  ::dup2(pipe[1], 2);  // standard error on the pipe: still never written by number
  for (const std::string& variable : {std::string("2"), std::string("0"), std::to_string(pair[1]), std::string(""),
                                      std::string("-1"), std::string(" 5"), std::string("99999999999"),
                                      std::to_string(pipe[0]), std::string("1000")}) {
    SCOPED_TRACE(variable);
    reportOutcome(ExitCode::LogOn, variable.c_str());
    EXPECT_EQ(drained(pipe[0]), "");
    EXPECT_EQ(drained(pair[0]), "");
  }
  reportOutcome(ExitCode::LogOn, nullptr);
  ::dup2(saved, 2);
  ::close(saved);
  EXPECT_EQ(drained(pipe[0]), "");
  for (const int fd : {pipe[0], pipe[1], pair[0], pair[1]}) ::close(fd);
}
