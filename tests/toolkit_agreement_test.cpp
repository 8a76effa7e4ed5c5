// vorantis-check held to the door itself: damaged copies of the sample door directory, each run
// through the check and through the door (every kind of run the check tells apart), and the
// status the check predicts must be the status the door ends with.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "toolkit/door_check.h"
#include "toolkit_oracle.h"

namespace fs = std::filesystem;

namespace {

// A regular file whose every read fails (EIO), for the door and the check alike.
const char* const kUnreadable = "/proc/self/mem";

// The error_code overload keeps a broken path from throwing: a link to itself, a dangling link or
// a missing name all read as false. The random test relies on that when it asks whether ansi is
// still a folder after damage.
bool isFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// A private copy of the sample door that a test may damage at will; it goes away with its TempDir.
// The methods are const because they change only the disk, which lets the damage lambdas take a
// const Door&.
class Door {
 public:
  // Copies only the config and the art, so a fresh Door has no fossil.cfg and no log. That is why
  // no_fossil_cfg has nothing to do, and why cases about the art write a fossil.cfg first.
  Door() {
    const fs::path sample = fs::path(VORANTIS_SOURCE_DIR) / "door";
    fs::copy_file(sample / "vorantis.cfg", dir.path() / "vorantis.cfg");
    fs::copy(sample / "ansi", dir.path() / "ansi", fs::copy_options::recursive);
  }
  std::string path() const { return dir.prefix(); }
  // Clears the name before writing, because earlier damage may have left a folder or a symlink
  // there. Opening a linked file for writing would reach the link's target instead of replacing
  // the link.
  void write(const std::string& name, const std::string& bytes) const {
    fs::remove_all(dir.path() / name);
    dir.write(name, bytes);
  }
  void remove(const std::string& name) const { fs::remove_all(dir.path() / name); }
  // The target is stored as given, and a relative one is resolved from the folder that holds the
  // link: link("ansi", "ansi") points at itself. The folder that is to hold the link must exist,
  // or create_symlink throws.
  void link(const std::string& name, const std::string& target) const {
    remove(name);
    fs::create_symlink(target, dir.path() / name);
  }
  void folder(const std::string& name) const {
    remove(name);
    fs::create_directories(dir.path() / name);
  }
  // Writes the four config lines with CRLF ends, the level last. A level such as "x" goes in
  // unchecked, which is how log_and_a_config_error gets its second fault.
  void config(const std::string& level, const std::string& ansiCheck = "yes") const {
    write("vorantis.cfg", "6\r\n17\r\n" + ansiCheck + "\r\n" + level + "\r\n");
  }
  TempDir dir;
};

// One way to damage a fresh Door. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits and underscores.
struct Damage {
  const char* name;
  std::function<void(const Door&)> make;
};

class AgreementTest : public ::testing::TestWithParam<Damage> {};

// The findings are gathered before disagreements() runs, so they describe the directory as it was
// damaged. They serve only as the failure message; the verdict is the list of disagreements, which
// must be empty.
TEST_P(AgreementTest, TheCheckPredictsEveryRun) {
  Door door;
  GetParam().make(door);
  std::string findings;
  for (const Finding& finding : checkDoor(door.path())) findings += formatFinding(finding) + "\n";
  EXPECT_EQ(disagreements(door.path()), std::vector<std::string>{}) << findings;
}

INSTANTIATE_TEST_SUITE_P(
    Classes, AgreementTest,
    ::testing::Values(
        // A: the log cannot be written, at each level, and under a config error that the door logs.
        Damage{"log_is_a_directory", [](const Door& d) { d.folder("vorantis.log"); }},
        Damage{"log_is_a_fifo",
               [](const Door& d) { ASSERT_EQ(::mkfifo((d.path() + "vorantis.log").c_str(), 0600), 0); }},
        Damage{"log_at_level_2", [](const Door& d) { d.folder("vorantis.log"), d.config("2"); }},
        Damage{"log_at_level_1", [](const Door& d) { d.folder("vorantis.log"), d.config("1"); }},
        Damage{"log_and_a_config_error", [](const Door& d) { d.folder("vorantis.log"), d.config("x"); }},
        // B: no way to reach a caller.
        Damage{"no_fossil_cfg", [](const Door&) {}},
        Damage{"fossil_cfg_a_directory", [](const Door& d) { d.folder("fossil.cfg"); }},
        Damage{"fossil_cfg_malformed", [](const Door& d) { d.write("fossil.cfg", "COM1 = stdio binary\n"); }},
        Damage{"com2_only", [](const Door& d) { d.write("fossil.cfg", "COM2 = stdio\n"); }},
        Damage{"com1_not_a_terminal", [](const Door& d) { d.write("fossil.cfg", "COM1 = tty /dev/null\n"); }},
        Damage{"com1_device_missing", [](const Door& d) { d.write("fossil.cfg", "COM1 = tty /dev/nonexistent\n"); }},
        Damage{"com1_stdio", [](const Door& d) { d.write("fossil.cfg", "COM1 = stdio\n"); }},
        Damage{"com1_stdio_no_ansi_check",
               [](const Door& d) { d.write("fossil.cfg", "COM1 = stdio\n"), d.config("3", "No"); }},
        // C: folders the check cannot walk into.
        Damage{"ansi_links_to_itself", [](const Door& d) { d.link("ansi", "ansi"); }},
        Damage{"ansi_a_dangling_link", [](const Door& d) { d.link("ansi", "nowhere"); }},
        // D: an error that holds for some runs only, and does not hide the rest of its group.
        Damage{"logo_2_unreadable",
               [](const Door& d) { d.write("fossil.cfg", "COM1 = stdio\n"), d.link("ansi/logo.a2", kUnreadable); }},
        Damage{"logo_1_unreadable_and_bad_count_2",
               [](const Door& d) {
                 d.write("fossil.cfg", "COM1 = stdio\n");
                 d.link("ansi/logo.a1", kUnreadable);
                 // The first line of a prompt file is its number of lines, so "x" makes the count
                 // bad. The two faults sit in different numbered files, logo 1 and prompt 2, so
                 // neither may mask the other.
                 d.write("ansi/prompt.a2", "x\r\nline\r\n");
               }},
        Damage{"noansi_unreadable",
               [](const Door& d) { d.write("fossil.cfg", "COM1 = stdio\n"), d.link("ansi/noansi.asc", kUnreadable); }},
        Damage{"goodbye_missing",
               [](const Door& d) { d.write("fossil.cfg", "COM1 = stdio\n"), d.remove("ansi/goodbye.ans"); }},
        Damage{"pos2_a_directory",
               [](const Door& d) { d.write("fossil.cfg", "COM1 = stdio\n"), d.folder("ansi/pos2.ans"); }},
        // E: two errors, listed in the order the door meets them.
        Damage{"bad_fossil_line_and_no_prompt_1",
               [](const Door& d) { d.write("fossil.cfg", "COM1 = stdio binary\n"), d.remove("ansi/prompt.a1"); }},
        Damage{"fossil_unreadable_and_no_config",
               [](const Door& d) { d.link("fossil.cfg", kUnreadable), d.remove("vorantis.cfg"); }},
        Damage{"config_lf_only_and_no_notice",
               [](const Door& d) { d.write("vorantis.cfg", "6\n17\nyes\n3\n"), d.remove("ansi/vorantis.ans"); }},
        // The prompt remnant: a warning, and every run goes on.
        Damage{"prompt_remnant",
               [](const Door& d) {
                 // The first line is 37 characters and the second 9, with nothing to erase the
                 // rest of the row, so columns 10-37 of the first stay visible beside the second.
                 d.write("ansi/prompt.a1", "2\r\nTHE FIRST AND MUCH LONGER PROMPT LINE\r\nshort one\r\n");
               }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// Randomly damaged copies, as a sysop's mistakes come: a fixed seed here; more by hand with
// VORANTIS_AGREEMENT_COPIES=N (and VORANTIS_AGREEMENT_SEED).
TEST(AgreementRandomTest, RandomlyDamagedCopies) {
  const char* copies = std::getenv("VORANTIS_AGREEMENT_COPIES");
  const char* seed = std::getenv("VORANTIS_AGREEMENT_SEED");
  const int count = copies ? std::atoi(copies) : 12;
  // The standard fixes mt19937's sequence, and the draws below use plain % instead of a library
  // distribution, whose results may differ between libraries. So one seed gives the same copies
  // everywhere, until a list's length or the order of draws changes.
  std::mt19937 random(seed ? static_cast<unsigned>(std::atoi(seed)) : 15u);
  const std::vector<std::string> files = {"vorantis.cfg",     "vorantis.log",   "fossil.cfg",       "ansi",
                                          "ansi/logo.a1",     "ansi/prompt.a1", "ansi/logo.a2",     "ansi/prompt.a2",
                                          "ansi/pos1.ans",    "ansi/pos2.ans",  "ansi/goodbye.ans", "ansi/noansi.asc",
                                          "ansi/vorantis.ans"};
  const std::vector<std::string> fossils = {"COM1 = stdio\n",
                                            "COM1 = stdio utf8 telnet\n",
                                            "COM2 = stdio\n",
                                            "COM1 = tty /dev/nonexistent\n",
                                            "COM1 = tty ttyS1\n",
                                            "COM1 = socket 900\n",
                                            "COM1 = stdio\nCOM1 = stdio\n",
                                            ""};
  const std::vector<std::string> configs = {"6\r\n17\r\nyes\r\n3\r\n",
                                            "6\r\n17\r\nNO\r\n2\r\n",
                                            "6\r\n17\r\nyes\r\n1\r\n",
                                            "6\n17\nyes\n3\n",
                                            "6\r\n300\r\nyes\r\n3\r\n",
                                            "; c\r\n$6\r\n17\r\n\r\n2\r\n",
                                            "6\r\n17\r\n"};
  int runs = 0;
  std::vector<std::string> failures;
  for (int copy = 0; copy < count; ++copy) {
    Door door;
    door.write("fossil.cfg", fossils[random() % fossils.size()]);
    // About one copy in four loses its fossil.cfg. The file is written first all the same, so each
    // copy makes the same draws up to this point.
    if (random() % 4 == 0) door.remove("fossil.cfg");
    door.write("vorantis.cfg", configs[random() % configs.size()]);
    const int faults = 1 + static_cast<int>(random() % 3);
    std::string made;
    for (int i = 0; i < faults; ++i) {
      const std::string& name = files[random() % files.size()];
      // An earlier fault may have removed ansi or turned it into a link or a file, and then
      // nothing can be placed under it. The fault is used up without drawing a kind. A top-level
      // name has an empty parent path, which leaves the door directory itself, so it passes.
      if (!isFolder(door.dir.path() / fs::path(name).parent_path())) continue;
      made += " " + name;
      switch (random() % 7) {
        case 0:
          door.remove(name), made += ":removed";
          break;
        case 1:
          door.folder(name), made += ":folder";
          break;
        case 2:
          // A log that opens but cannot be written ends a run with 4, which no check can foresee.
          if (name != "vorantis.log") door.link(name, kUnreadable), made += ":unreadable";
          break;
        case 3:
          door.link(name, "nowhere"), made += ":dangling";
          break;
        case 4:
          // Only the last part of the name makes a loop: ansi/logo.a1 linked to logo.a1 resolves
          // to itself, while the full name would resolve to ansi/ansi/logo.a1 and merely dangle.
          door.link(name, fs::path(name).filename().string()), made += ":loop";
          break;
        case 5:
          if (name.rfind("ansi/", 0) == 0 && isFolder(door.dir.path() / "ansi"))
            door.write(name, "x\r\n" + std::string(random() % 90, '=') + "\n"), made += ":garbled";
          break;
        default:
          // Leaves the drawn name as it was and adds a logo.a4, though the trace still lists that
          // name with ":gap". The name may be a top-level one, so ansi needs its own check here.
          if (isFolder(door.dir.path() / "ansi")) door.write("ansi/logo.a4", "LOGO\r\n"), made += ":gap";
      }
    }
    const auto found = disagreements(door.path(), &runs);
    // Failures are collected so that one bad copy does not hide the rest. The text gives the
    // copy's number and its faults, not the fossil.cfg or config drawn; the same seed with a count
    // above that number makes the copy again.
    for (const std::string& f : found) failures.push_back("copy " + std::to_string(copy) + made + ": " + f);
  }
  EXPECT_EQ(failures, std::vector<std::string>{});
  std::printf("%d randomly damaged copies, %d runs of the door, %zu disagreements\n", count, runs, failures.size());
}

}  // namespace
