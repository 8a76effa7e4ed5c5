// The recipes shipped for the front doors, as their own tools judge them and as the README shows
// them: the service that runs one call keeps an exposure level of 2.0 or below in systemd-analyze
// (its own scale, 0 to 10), and the README quotes the SSH block, the logrotate snippet, the
// fail2ban filter and the haproxy configuration whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "support/shell.h"

namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(InstallRecipes, TheServiceOfOneCallIsSandboxed) {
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

// What the sysop copies from the README is what the tests run.
TEST(InstallRecipes, TheReadmeQuotesTheShippedFilesWhole) {
  const std::string readme = fileText(VORANTIS_SOURCE_DIR "/README.md");
  for (const char* shipped : {"packaging/sshd/vorantis.conf", "packaging/logrotate/vorantis",
                              "packaging/fail2ban/filter.d/vorantis.conf", "packaging/haproxy/vorantis.cfg"}) {
    SCOPED_TRACE(shipped);
    std::string quoted;
    std::istringstream lines(fileText(std::string(VORANTIS_SOURCE_DIR "/") + shipped));
    for (std::string line; std::getline(lines, line);) quoted += (line.empty() ? "" : "    ") + line + "\n";
    ASSERT_FALSE(quoted.empty());
    EXPECT_NE(readme.find(quoted), std::string::npos) << "the README must show it as it is, indented by four blanks";
  }
}
