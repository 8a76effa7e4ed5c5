// The shipped systemd units as systemd itself judges them: the service that runs one call keeps
// an exposure level of 2.0 or below (systemd-analyze's own scale, 0 to 10).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/shell.h"

TEST(InstallUnits, TheServiceOfOneCallIsSandboxed) {
  if (!installed("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  const std::string unit = VORANTIS_SOURCE_DIR "/packaging/systemd/vorantis@.service";
  const std::string report = shellOutput("systemd-analyze security --offline=true " + shellQuoted(unit) + " 2>&1");
  const std::string mark = "Overall exposure level for vorantis@i.service: ";
  const auto at = report.find(mark);
  ASSERT_NE(at, std::string::npos) << report;
  const double level = std::strtod(report.c_str() + at + mark.size(), nullptr);
  EXPECT_LE(level, 2.0) << report;
  // Every line was understood: systemd names the file and the line of a setting it drops (a
  // misspelt key, a value it cannot parse), and scores without it.
  EXPECT_EQ(report.find(unit + ":"), std::string::npos) << report;
}
