// The check held to the built door program itself, for the runs that end before any caller or
// operator acts: the door started in a damaged copy of its directory, with nothing on its
// standard streams, and the status the check predicts for that run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/shell.h"
#include "support/temp_dir.h"
#include "toolkit/door_check.h"

namespace fs = std::filesystem;

namespace {

// One damaged directory and the run to try in it. `make` changes a fresh copy, so cases do not
// affect each other.
struct EarlyEnd {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::function<void(const fs::path&)> make;
  RunCase run;
};

class AgreementE2eTest : public ::testing::TestWithParam<EarlyEnd> {};

TEST_P(AgreementE2eTest, TheBuiltDoorEndsAsTheCheckSays) {
  TempDir dir;
  const fs::path built = VORANTIS_DOOR_DIR;
  // Neither a log nor fossil.cfg is copied; a case that needs one makes it itself.
  for (const char* name : {"vorantis", "vorantis.cfg"}) fs::copy_file(built / name, dir.path() / name);
  fs::copy(built / "ansi", dir.path() / "ansi", fs::copy_options::recursive);
  GetParam().make(dir.path());

  // Predicted before the door starts, so the check judges the directory as damaged and not as the
  // run leaves it.
  const int predicted = predictedStatus(checkDoor(dir.prefix()), GetParam().run);
  // A predicted 0 would mean a run that does not end early, which this test is not meant to drive.
  ASSERT_NE(predicted, 0) << "the case must end early";
  const std::string argument = GetParam().run.remote()                        ? " 1"
                               : GetParam().run.start == RunCase::Start::Zero ? " 0"
                                                                              : "";
  // The door runs from inside the copy. If it hangs, timeout ends it after 20 seconds and returns
  // 124, which shows up as a wrong status.
  const int status = std::system(
      ("cd " + shellQuoted(dir.prefix()) + " && timeout 20 ./vorantis" + argument + " </dev/null >/dev/null 2>&1")
          .c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), predicted);
}

const RunCase kLocal{RunCase::Start::NoArgument, true, 1, false};
const RunCase kRemote{RunCase::Start::Port1, true, 1, false};

// The temporary stream closes at the end of the statement, so the text is on file before the door
// is started.
void writeFile(const fs::path& at, const std::string& text) { std::ofstream(at, std::ios::binary) << text; }

void link(const fs::path& at, const std::string& target) {
  // create_symlink fails if the name exists. remove_all deletes a link itself and not its target,
  // but a real folder goes with all its contents. A relative target is resolved from the link's
  // own folder, so "ansi" linked to "ansi" is a loop.
  fs::remove_all(at);
  fs::create_symlink(target, at);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, AgreementE2eTest,
    ::testing::Values(
        EarlyEnd{"log_a_dangling_link", [](const fs::path& d) { link(d / "vorantis.log", "nowhere"); }, kLocal},
        EarlyEnd{"log_a_link_to_dev_null", [](const fs::path& d) { link(d / "vorantis.log", "/dev/null"); }, kRemote},
        EarlyEnd{"log_a_directory_and_no_config",
                 [](const fs::path& d) {
                   // Two faults at once: the predicted status has to be that of the one the door
                   // meets first.
                   fs::create_directory(d / "vorantis.log");
                   fs::remove(d / "vorantis.cfg");
                 },
                 kLocal},
        EarlyEnd{"no_fossil_cfg", [](const fs::path&) {}, kRemote},
        EarlyEnd{"com1_device_missing",
                 [](const fs::path& d) { writeFile(d / "fossil.cfg", "COM1 = tty /dev/nonexistent\n"); }, kRemote},
        EarlyEnd{"fossil_cfg_unreadable", [](const fs::path& d) { link(d / "fossil.cfg", "/proc/self/mem"); }, kLocal},
        EarlyEnd{"ansi_links_to_itself", [](const fs::path& d) { link(d / "ansi", "ansi"); }, kLocal},
        EarlyEnd{"bad_fossil_line_and_no_prompt_1",
                 [](const fs::path& d) {
                   writeFile(d / "fossil.cfg", "COM1 = stdio binary\n");
                   fs::remove(d / "ansi/prompt.a1");
                 },
                 kRemote}),
    [](const ::testing::TestParamInfo<EarlyEnd>& info) { return std::string(info.param.name); });

}  // namespace
