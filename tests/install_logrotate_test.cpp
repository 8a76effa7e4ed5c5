// The shipped logrotate snippet, run by logrotate itself on a door directory made with
// vorantis-newdoor --user and on the front door's log directory of the callers' account: after a
// rotation both logs are the account's again, and the door, run as that account, still logs.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/shell.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, just like an empty file. A check for ""
// therefore does not prove that the file exists; the owner and mode check has to do that.
std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Owner and permission bits of `path`.
std::pair<uid_t, unsigned> ownerAndMode(const fs::path& path) {
  struct stat st {};
  // A missing path gives mode 0, which can never equal the expected 0640. lstat judges a symbolic
  // link itself, not its target.
  if (::lstat(path.c_str(), &st) != 0) return {static_cast<uid_t>(-1), 0};
  // The mask drops the file type bits: a regular file's 0100640 compares as 0640.
  return {st.st_uid, st.st_mode & 07777};
}

}  // namespace

TEST(InstallLogrotate, ARotationLeavesLogsTheCallersAccountCanAppendTo) {
  if (::geteuid() != 0) GTEST_SKIP() << "rotating logs of another user takes root";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr || !installed("logrotate") || !installed("setpriv"))
    GTEST_SKIP() << "no user nobody, no logrotate or no setpriv";
  // Copied at once, because getpwnam's record may be overwritten by a later lookup.
  const uid_t user = nobody->pw_uid;
  TempDir root;
  const std::string at = root.prefix();
  // Mode 0755 lets nobody pass through the root to the door and the logs below it.
  fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  const fs::path door = root.path() / "srv/bbs/door1", front = root.path() / "var/log/vorantis";
  ASSERT_EQ(std::system((shellQuoted(VORANTIS_DOOR_DIR "/vorantis-newdoor") + " --copy --user nobody " +
                         shellQuoted(door.string()) + " >/dev/null")
                            .c_str()),
            0);
  root.write("srv/bbs/door1/vorantis.log", "an old line\r\n");
  // Installing /dev/null makes an empty log that has its owner and mode before the line is written
  // to it.
  ASSERT_EQ(std::system(("install -d -o nobody -g $(id -g nobody) -m 0750 " + shellQuoted(front.string()) +
                         " && install -o nobody -g $(id -g nobody) -m 0640 /dev/null " +
                         shellQuoted((front / "front-door.log").string()))
                            .c_str()),
            0);
  root.write("var/log/vorantis/front-door.log", "front-door: caller=192.0.2.9 outcome=logged-off status=99\n");

  // The snippet as shipped, on this test's paths and user.
  std::string snippet = fileText(VORANTIS_SOURCE_DIR "/packaging/logrotate/vorantis");
  // Without tr, the newline that id prints would split the create and su lines of the snippet.
  const std::string group = shellOutput("id -gn nobody | tr -d '\\n'");
  for (const auto& [from, to] :
       std::vector<std::pair<std::string, std::string>>{{"/srv/bbs/", at + "srv/bbs/"},
                                                        {"/var/log/vorantis/", at + "var/log/vorantis/"},
                                                        {"create 0640 bbs bbs", "create 0640 nobody " + group},
                                                        {"su bbs bbs", "su nobody " + group}}) {
    // A text that is not found would be left unreplaced, and logrotate would then work with the
    // snippet's own paths or account.
    ASSERT_NE(snippet.find(from), std::string::npos) << "the snippet no longer holds " << from;
    // The search resumes after the inserted text because that text holds the old one: with a
    // prefix of /tmp/x/, /tmp/x/srv/bbs/ still contains /srv/bbs/ and would match forever.
    for (std::size_t where = 0; (where = snippet.find(from, where)) != std::string::npos; where += to.size())
      snippet.replace(where, from.size(), to);
  }
  root.write("logrotate.conf", snippet);
  // -f rotates even when nothing is due, and -s keeps the state file inside the test's root. The
  // echoed status follows any output, so exactly "=0" means both success and silence.
  const std::string said = shellOutput("logrotate -f -s " + shellQuoted(at + "state") + " " +
                                       shellQuoted(at + "logrotate.conf") + " 2>&1; echo \"=$?\"");
  ASSERT_EQ(said, "=0\n") << said;

  for (const fs::path& log : {door / "vorantis.log", front / "front-door.log"}) {
    SCOPED_TRACE(log.string());
    EXPECT_EQ(ownerAndMode(log), std::make_pair(user, 0640u));
    EXPECT_EQ(fileText(log), "");
    EXPECT_NE(fileText(log.string() + ".1"), "");  // the old lines, kept
  }
  // The door, run as the callers' account, logs to the new file.
  const int status = std::system(("setpriv --reuid=nobody --regid=$(id -g nobody) --init-groups " +
                                  shellQuoted((door / "vorantis").string()) + " X </dev/null >/dev/null 2>&1")
                                     .c_str());
  // setpriv replaces itself with the door, so 20 is the door's own exit status.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 20) << status;
  // The log was empty after the rotation, so this text comes from the run just made.
  EXPECT_NE(fileText(door / "vorantis.log").find("PARAMTER (X) IS NOT A VALID PORT"), std::string::npos)
      << fileText(door / "vorantis.log");
}
