// One installed binary, many door directories: the door takes the directory of the path it was
// started by, so a symbolic link in a door directory runs on that directory's files whatever the
// current directory; vorantis-newdoor makes such directories; --help and --version answer first
// and leave the run as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/shell.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBuiltDoor = VORANTIS_DOOR_DIR;
const std::string kNewDoor = (kBuiltDoor / "vorantis-newdoor").string();
const std::string kBadPortLine = "PARAMTER (X) IS NOT A VALID PORT";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The sample door's files, without a program, in `dir`.
void layOutDoorFiles(const fs::path& dir) {
  fs::create_directories(dir);
  fs::copy_file(kBuiltDoor / "vorantis.cfg", dir / "vorantis.cfg");
  fs::copy(kBuiltDoor / "ansi", dir / "ansi", fs::copy_options::recursive);
}

// The whole file, or "<missing>".
std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "<missing>";
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Ran {
  int status = -1;
  std::string out, err;
};

// Runs `command` in `directory` without a terminal, and keeps its output and its errors apart.
Ran runIn(const fs::path& directory, const std::string& command) {
  const std::string err = (directory / ".stderr").string();
  Ran ran;
  ran.out = shellOutput("cd " + shellQuoted(directory.string()) + " && " + command + " </dev/null 2>" +
                        shellQuoted(err) + "; echo \"=$?\"");
  const auto mark = ran.out.rfind('=');
  if (mark != std::string::npos) ran.status = std::stoi(ran.out.substr(mark + 1));
  ran.out.erase(mark == std::string::npos ? 0 : mark);
  ran.err = fileText(err);
  fs::remove(err);
  return ran;
}

// A root with an "installed" program in lib/ and a door directory in door/ that runs it. Both lib/
// and the current directory, elsewhere/, hold door files too: a run that took its files from
// either would log there.
struct Layout {
  TempDir root;
  fs::path lib = root.path() / "lib", door = root.path() / "door", elsewhere = root.path() / "elsewhere";
  fs::path program = lib / "vorantis";
  Layout() {
    layOutDoorFiles(lib);
    layOutDoorFiles(door);
    layOutDoorFiles(elsewhere);
    fs::copy_file(kBuiltDoor / "vorantis", program);
  }
};

struct StartCase {
  const char* name;
  std::function<void(const Layout&)> makeDoorProgram;
  const char* command;  // as typed in elsewhere/
};

const std::vector<StartCase> kStarts = {
    {"an absolute symbolic link", [](const Layout& l) { fs::create_symlink(l.program, l.door / "vorantis"); },
     "\"$PWD\"/../door/vorantis X"},
    {"a relative link by a relative path",
     [](const Layout& l) { fs::create_symlink("../lib/vorantis", l.door / "vorantis"); }, "../door/vorantis X"},
    {"a link to a link",
     [](const Layout& l) {
       fs::create_directories(l.root.path() / "bin");
       fs::create_symlink(l.program, l.root.path() / "bin" / "vorantis");
       fs::create_symlink(l.root.path() / "bin" / "vorantis", l.door / "vorantis");
     },
     "../door/vorantis X"},
    {"a hard link", [](const Layout& l) { fs::create_hard_link(l.program, l.door / "vorantis"); },
     "../door/vorantis X"},
    {"a copy", [](const Layout& l) { fs::copy_file(l.program, l.door / "vorantis"); }, "../door/./vorantis X"},
};

}  // namespace

TEST(InstallDoorDir, TheDoorRunsOnTheFilesBesideThePathItWasStartedBy) {
  for (const StartCase& start : kStarts) {
    SCOPED_TRACE(start.name);
    Layout layout;
    start.makeDoorProgram(layout);
    const Ran ran = runIn(layout.elsewhere, start.command);
    EXPECT_EQ(ran.status, 20) << ran.err;
    EXPECT_NE(fileText(layout.door / "vorantis.log").find(kBadPortLine), std::string::npos)
        << fileText(layout.door / "vorantis.log");
    EXPECT_EQ(fileText(layout.lib / "vorantis.log"), "<missing>");
    EXPECT_EQ(fileText(layout.elsewhere / "vorantis.log"), "<missing>");
  }
}

TEST(InstallDoorDir, AMissingFileIsNamedByTheLinksDirectory) {
  Layout layout;
  fs::create_symlink(layout.program, layout.door / "vorantis");
  fs::remove(layout.door / "vorantis.cfg");
  EXPECT_EQ(runIn(layout.door, "./vorantis X").status, 10);
  EXPECT_NE(fileText(layout.door / "vorantis.log").find("FILENAME (" + layout.door.string() + "/vorantis.cfg )"),
            std::string::npos)
      << fileText(layout.door / "vorantis.log");
}

TEST(InstallDoorDir, HelpAndVersionAnswerFirstAndTheRunEndsAsForAnyBadPort) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--help", "usage: vorantis [PORT [ARGUMENTS...]]\n"},
      {"--version", "vorantis " VORANTIS_VERSION "\n"},
  };
  for (const auto& [argument, answer] : cases) {
    SCOPED_TRACE(argument);
    Layout layout;
    fs::create_symlink(layout.program, layout.door / "vorantis");
    const Ran ran = runIn(layout.elsewhere, "../door/vorantis " + argument);
    EXPECT_EQ(ran.status, 20);
    EXPECT_EQ(ran.err.rfind(answer, 0), 0u) << ran.err;
    EXPECT_EQ(ran.out, "");
    const std::string log = fileText(layout.door / "vorantis.log");
    EXPECT_NE(log.find("[VORANTIS 1.20] " + argument + " \r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("PARAMTER (" + argument + ") IS NOT A VALID PORT"), std::string::npos) << log;
  }
}

TEST(InstallDoorDir, HelpStaysInViewOnTheOperatorsTerminal) {
  if (!installed("tmux")) GTEST_SKIP() << "tmux is not installed";
  Layout layout;
  fs::create_symlink(layout.program, layout.door / "vorantis");
  const std::string tmux = "tmux -L vorantis-help-" + std::to_string(::getpid()) + " ";
  const std::string script = "cd " + layout.elsewhere.string() + " && ../door/vorantis --help; echo \"=$?\"; sleep 60";
  shellOutput(tmux + "new-session -d -x 100 -y 25 " + shellQuoted(script) + " 2>/dev/null");
  std::string screen;
  for (int polls = 0; polls < 200 && !contains(screen, "=20"); ++polls) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    screen = shellOutput(tmux + "capture-pane -p -t 0 2>/dev/null");
  }
  shellOutput(tmux + "kill-server 2>/dev/null");
  EXPECT_TRUE(contains(screen, "usage: vorantis [PORT [ARGUMENTS...]]\n")) << screen;
  EXPECT_TRUE(contains(screen, "=20")) << screen;
}

TEST(InstallNewDoor, MakesADoorThatRunsOnItsOwnFilesAndKeepsThemWhenRunAgain) {
  TempDir root;
  const fs::path door = root.path() / "bbs" / "door1";
  const Ran made = runIn(root.path(), kNewDoor + " bbs/door1");
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "");
  EXPECT_NE(made.out.find("made bbs/door1/vorantis -> " + fs::canonical(kBuiltDoor / "vorantis").string() + "\n"),
            std::string::npos)
      << made.out;
  EXPECT_NE(made.out.find("made bbs/door1/ansi/logo.a1\n"), std::string::npos) << made.out;
  EXPECT_TRUE(fs::is_symlink(door / "vorantis"));
  for (const char* name : {"vorantis.cfg", "fossil.cfg.example", "front-door.sh", "ansi/logo.a2", "ansi/goodbye.ans"})
    EXPECT_EQ(fileText(door / name), fileText(kBuiltDoor / name)) << name;
  EXPECT_NE(fs::status(door / "front-door.sh").permissions() & fs::perms::owner_exec, fs::perms::none);

  const Ran ran = runIn(root.path(), "bbs/door1/vorantis X");
  EXPECT_EQ(ran.status, 20) << ran.err;
  EXPECT_NE(fileText(door / "vorantis.log").find(kBadPortLine), std::string::npos);

  // Run again on a door whose configuration the sysop has changed: nothing is made, nothing lost.
  const std::string changed = "1\n2\nno\n3\n";
  fs::remove(door / "vorantis.cfg");
  root.write("bbs/door1/vorantis.cfg", changed);
  const Ran again = runIn(root.path(), kNewDoor + " bbs/door1/");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out.find("made "), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("kept bbs/door1/vorantis.cfg (already there)\n"), std::string::npos) << again.out;
  EXPECT_EQ(fileText(door / "vorantis.cfg"), changed);
}

TEST(InstallNewDoor, CopyMakesAProgramOfItsOwn) {
  TempDir root;
  const Ran made = runIn(root.path(), kNewDoor + " --copy door");
  ASSERT_EQ(made.status, 0) << made.err;
  const fs::path program = root.path() / "door" / "vorantis";
  EXPECT_FALSE(fs::is_symlink(program));
  EXPECT_EQ(fs::file_size(program), fs::file_size(kBuiltDoor / "vorantis"));
  EXPECT_EQ(runIn(root.path(), "door/vorantis X").status, 20);
  EXPECT_NE(fileText(root.path() / "door" / "vorantis.log").find(kBadPortLine), std::string::npos);
}

TEST(InstallNewDoor, KeepsADoorsFilesInAnyLetterCase) {
  TempDir root;
  root.write("door/VORANTIS.CFG", "mine\n");
  root.write("door/ANSI/LOGO.A1", "my logo");
  const Ran made = runIn(root.path(), kNewDoor + " door");
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.out.find("kept door/VORANTIS.CFG (already there)"), std::string::npos) << made.out;
  EXPECT_NE(made.out.find("kept door/ANSI/LOGO.A1 (already there)"), std::string::npos) << made.out;
  EXPECT_FALSE(fs::exists(root.path() / "door" / "vorantis.cfg"));
  EXPECT_FALSE(fs::exists(root.path() / "door" / "ansi"));
  EXPECT_EQ(root.read("door/ANSI/LOGO.A1"), "my logo");
  EXPECT_EQ(root.read("door/ANSI/prompt.a1"), fileText(kBuiltDoor / "ansi" / "prompt.a1"));
}

TEST(InstallNewDoor, KeepsTheFilesOfADirectoryNamedLikeAnOption) {
  TempDir root;
  ASSERT_EQ(runIn(root.path(), kNewDoor + " -- -door").status, 0);
  root.write("-door/vorantis.cfg", "mine\n");
  const Ran again = runIn(root.path(), kNewDoor + " -- -door");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out.find("made "), std::string::npos) << again.out;
  EXPECT_EQ(root.read("-door/vorantis.cfg"), "mine\n");
}

TEST(InstallNewDoor, AnswersHelpAndVersion) {
  TempDir root;
  const Ran help = runIn(root.path(), kNewDoor + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: vorantis-newdoor [--copy] DIR\n", 0), 0u) << help.out;
  const Ran version = runIn(root.path(), kNewDoor + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "vorantis-newdoor " VORANTIS_VERSION "\n");
  EXPECT_TRUE(fs::is_empty(root.path()));
}

TEST(InstallNewDoor, EveryFailureEndsWithOneLineAndStatus1) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "vorantis-newdoor: name one door directory (see vorantis-newdoor --help)\n"},
      {"a b", "vorantis-newdoor: name one door directory (see vorantis-newdoor --help)\n"},
      {"--link door", "vorantis-newdoor: unknown option --link (see vorantis-newdoor --help)\n"},
      {"plain", "vorantis-newdoor: plain is there and is not a directory\n"},
      {"plain/door", "vorantis-newdoor: cannot make plain/door/: Not a directory\n"},
  };
  for (const auto& [arguments, line] : cases) {
    SCOPED_TRACE(arguments);
    TempDir root;
    root.write("plain", "a file");
    const Ran ran = runIn(root.path(), kNewDoor + " " + arguments);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, line);
    EXPECT_EQ(ran.out, "");
  }
}
