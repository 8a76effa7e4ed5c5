// One installed binary, many door directories: the door takes the directory of the path it was
// started by, so a symbolic link in a door directory runs on that directory's files whatever the
// current directory; vorantis-newdoor makes such directories; --help and --version answer first
// and leave the run as it was.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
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

// The build has to define this macro as the directory that holds the built program,
// vorantis-newdoor and the sample door's files. It must stay above kNewDoor, which is initialised
// from it.
const fs::path kBuiltDoor = VORANTIS_DOOR_DIR;
const std::string kNewDoor = (kBuiltDoor / "vorantis-newdoor").string();
// Compared letter for letter with what the door logs, spelling included. The tests start the door
// with the port X to get this line: it proves the door ran and shows which directory it logs in,
// without needing a caller.
const std::string kBadPortLine = "PARAMTER (X) IS NOT A VALID PORT";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The sample door's files, without a program, in `dir`.
void layOutDoorFiles(const fs::path& dir) {
  // The directory may exist already, but not with these files in it: copy_file throws when its
  // target is there.
  fs::create_directories(dir);
  fs::copy_file(kBuiltDoor / "vorantis.cfg", dir / "vorantis.cfg");
  fs::copy(kBuiltDoor / "ansi", dir / "ansi", fs::copy_options::recursive);
}

// The whole file, or "<missing>".
std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened gives a text of its own, so a test can tell a log that was never
  // made from an empty one.
  if (!in) return "<missing>";
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The outcome of one runIn call. The status stays -1 when the shell's output holds no status mark.
struct Ran {
  int status = -1;
  std::string out, err;
};

// Runs `command` in `directory` without a terminal, and keeps its output and its errors apart.
Ran runIn(const fs::path& directory, const std::string& command) {
  // Errors take a detour through a file in the directory itself, because shellOutput hands back a
  // single text. The directory must therefore exist and be writable.
  const std::string err = (directory / ".stderr").string();
  Ran ran;
  // The redirections bind to the last program in `command`, so callers pass a single one. The echo
  // runs whether or not it succeeded and prints its status last, as in "=20".
  ran.out = shellOutput("cd " + shellQuoted(directory.string()) + " && " + command + " </dev/null 2>" +
                        shellQuoted(err) + "; echo \"=$?\"");
  // Searched from the end, since the program's own output may contain '=' too and the echo's mark
  // is the last one. From "made x\n=0\n" this gives status 0 and leaves "made x\n".
  const auto mark = ran.out.rfind('=');
  if (mark != std::string::npos) ran.status = std::stoi(ran.out.substr(mark + 1));
  ran.out.erase(mark == std::string::npos ? 0 : mark);
  ran.err = fileText(err);
  // Removed so that checks on the directory's content, such as the one that --help makes nothing,
  // do not find it.
  fs::remove(err);
  return ran;
}

// A root with an "installed" program in lib/ and a door directory in door/ that runs it. Both lib/
// and the current directory, elsewhere/, hold door files too: a run that took its files from
// either would log there.
struct Layout {
  // Must stay the first member: the paths below are initialised from it in order of declaration.
  TempDir root;
  fs::path lib = root.path() / "lib", door = root.path() / "door", elsewhere = root.path() / "elsewhere";
  fs::path program = lib / "vorantis";
  // The door directory gets its files but no program. Each test puts one there in its own way,
  // which is the thing being tested.
  Layout() {
    layOutDoorFiles(lib);
    layOutDoorFiles(door);
    layOutDoorFiles(elsewhere);
    fs::copy_file(kBuiltDoor / "vorantis", program);
  }
};

struct StartCase {
  const char* name;
  // Puts door/vorantis in place, by whatever kind of link or copy the case is about.
  std::function<void(const Layout&)> makeDoorProgram;
  const char* command;  // as typed in elsewhere/
};

// For the symbolic links, the path typed and the file finally run lie in different directories,
// and only the first may decide. The hard link and the copy have nothing to follow and must behave
// the same. The relative link's target is resolved from door/, not from the current directory.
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
    // The status the door ends with when its port is not valid, as X is not.
    EXPECT_EQ(ran.status, 20) << ran.err;
    EXPECT_NE(fileText(layout.door / "vorantis.log").find(kBadPortLine), std::string::npos)
        << fileText(layout.door / "vorantis.log");
    // Both directories hold a full set of door files, so a door that settled on either one would
    // have run without complaint and left its log there.
    EXPECT_EQ(fileText(layout.lib / "vorantis.log"), "<missing>");
    EXPECT_EQ(fileText(layout.elsewhere / "vorantis.log"), "<missing>");
  }
}

TEST(InstallDoorDir, AMissingFileIsNamedByTheLinksDirectory) {
  Layout layout;
  fs::create_symlink(layout.program, layout.door / "vorantis");
  // Only the door's own configuration goes; the one beside the real program in lib/ stays. A door
  // that followed its link would find that one and not end with status 10.
  fs::remove(layout.door / "vorantis.cfg");
  EXPECT_EQ(runIn(layout.door, "./vorantis X").status, 10);
  // Started as ./vorantis, the door must still log the directory's whole path, and it must be the
  // link's directory rather than lib/.
  EXPECT_NE(fileText(layout.door / "vorantis.log").find("FILENAME (" + layout.door.string() + "/vorantis.cfg )"),
            std::string::npos)
      << fileText(layout.door / "vorantis.log");
}

// Both options are also handled as an ordinary first argument: after the answer, the door logs
// them as a bad port and ends with status 20, just as it does for X.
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
    // Searching backwards from position 0 can match only at the very start, so the answer has to
    // come before anything else on standard error, while more may follow it.
    EXPECT_EQ(ran.err.rfind(answer, 0), 0u) << ran.err;
    EXPECT_EQ(ran.out, "");
    const std::string log = fileText(layout.door / "vorantis.log");
    // The door's log records the argument as typed, followed by a blank, before it complains about
    // the port.
    EXPECT_NE(log.find("[VORANTIS 1.20] " + argument + " \r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("PARAMTER (" + argument + ") IS NOT A VALID PORT"), std::string::npos) << log;
  }
}

TEST(InstallDoorDir, HelpStaysInViewOnTheOperatorsTerminal) {
  if (!installed("tmux")) GTEST_SKIP() << "tmux is not installed";
  Layout layout;
  fs::create_symlink(layout.program, layout.door / "vorantis");
  // A server socket named after this process keeps the test away from any other tmux server of the
  // user, so the kill-server below ends only this one.
  const std::string tmux = "tmux -L vorantis-help-" + std::to_string(::getpid()) + " ";
  // The echoed status marks on the screen that the door has ended. The sleep keeps the session
  // alive after that, since tmux would close it with its last program and leave no screen to
  // capture.
  const std::string script = "cd " + layout.elsewhere.string() + " && ../door/vorantis --help; echo \"=$?\"; sleep 60";
  shellOutput(tmux + "new-session -d -x 100 -y 25 " + shellQuoted(script) + " 2>/dev/null");
  std::string screen;
  // Polls until the status shows, for at most 200 * 50 ms = 10 seconds of sleeping, so a door that
  // hangs fails the checks instead of blocking the run.
  for (int polls = 0; polls < 200 && !contains(screen, "=20"); ++polls) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    screen = shellOutput(tmux + "capture-pane -p -t 0 2>/dev/null");
  }
  shellOutput(tmux + "kill-server 2>/dev/null");
  // The capture holds just what is visible on the 25 lines, taken after the door ended. Help that
  // was cleared or scrolled away by the rest of the run would not be in it.
  EXPECT_TRUE(contains(screen, "usage: vorantis [PORT [ARGUMENTS...]]\n")) << screen;
  EXPECT_TRUE(contains(screen, "=20")) << screen;
}

TEST(InstallNewDoor, MakesADoorThatRunsOnItsOwnFilesAndKeepsThemWhenRunAgain) {
  TempDir root;
  const fs::path door = root.path() / "bbs" / "door1";
  const Ran made = runIn(root.path(), kNewDoor + " bbs/door1");
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "");
  // The link names the built program by its canonical path, so it does not depend on the directory
  // the tool was run from.
  EXPECT_NE(made.out.find("made bbs/door1/vorantis -> " + fs::canonical(kBuiltDoor / "vorantis").string() + "\n"),
            std::string::npos)
      << made.out;
  EXPECT_NE(made.out.find("made bbs/door1/ansi/logo.a1\n"), std::string::npos) << made.out;
  EXPECT_TRUE(fs::is_symlink(door / "vorantis"));
  // Compared as whole files: the door gets exact copies, not merely files of the right names.
  for (const char* name : {"vorantis.cfg", "fossil.cfg.example", "front-door.sh", "ansi/logo.a2", "ansi/goodbye.ans"})
    EXPECT_EQ(fileText(door / name), fileText(kBuiltDoor / name)) << name;
  // The front door is started as a program, so its copy has to keep the execute permission.
  EXPECT_NE(fs::status(door / "front-door.sh").permissions() & fs::perms::owner_exec, fs::perms::none);

  const Ran ran = runIn(root.path(), "bbs/door1/vorantis X");
  EXPECT_EQ(ran.status, 20) << ran.err;
  EXPECT_NE(fileText(door / "vorantis.log").find(kBadPortLine), std::string::npos);

  // Run again on a door whose configuration the sysop has changed: nothing is made, nothing lost.
  const std::string changed = "1\n2\nno\n3\n";
  fs::remove(door / "vorantis.cfg");
  root.write("bbs/door1/vorantis.cfg", changed);
  // The trailing slash is deliberate: the lines must still read bbs/door1/vorantis.cfg, with a
  // single slash.
  const Ran again = runIn(root.path(), kNewDoor + " bbs/door1/");
  EXPECT_EQ(again.status, 0) << again.err;
  // No "made " anywhere means that no file was written, which covers the files not checked one by
  // one.
  EXPECT_EQ(again.out.find("made "), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("kept bbs/door1/vorantis.cfg (already there)\n"), std::string::npos) << again.out;
  EXPECT_EQ(fileText(door / "vorantis.cfg"), changed);
}

TEST(InstallNewDoor, CopyMakesAProgramOfItsOwn) {
  TempDir root;
  const Ran made = runIn(root.path(), kNewDoor + " --copy door");
  ASSERT_EQ(made.status, 0) << made.err;
  const fs::path program = root.path() / "door" / "vorantis";
  // exists and file_size follow links, so the link check has to come first: a symbolic link would
  // pass the size comparison as well.
  EXPECT_FALSE(fs::is_symlink(program));
  EXPECT_EQ(fs::file_size(program), fs::file_size(kBuiltDoor / "vorantis"));
  EXPECT_EQ(runIn(root.path(), "door/vorantis X").status, 20);
  EXPECT_NE(fileText(root.path() / "door" / "vorantis.log").find(kBadPortLine), std::string::npos);
  // The front door there finds its helper beside the copy, wherever the program was installed.
  EXPECT_NE(made.out.find("made door/vorantis-caller (a copy of "), std::string::npos) << made.out;
  root.write("door/fossil.cfg", "COM1 = stdio\n");
  // runIn gives the script /dev/null as its input, so the line is at its end from the start and
  // the door reports a caller who hung up. The script itself still ends with 0; the door's 99
  // appears only in the status line.
  const Ran call = runIn(root.path(), "door/front-door.sh --time-limit 0 1 true");
  EXPECT_EQ(call.status, 0) << call.err;
  EXPECT_EQ(call.err, "front-door: caller=unknown outcome=hung-up status=99\n");
}

TEST(InstallNewDoor, KeepsADoorsFilesInAnyLetterCase) {
  TempDir root;
  root.write("door/VORANTIS.CFG", "mine\n");
  root.write("door/ANSI/LOGO.A1", "my logo");
  const Ran made = runIn(root.path(), kNewDoor + " door");
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.out.find("kept door/VORANTIS.CFG (already there)"), std::string::npos) << made.out;
  EXPECT_NE(made.out.find("kept door/ANSI/LOGO.A1 (already there)"), std::string::npos) << made.out;
  // A second file differing only in letter case would leave two candidates for one name. These
  // checks need a file system that tells the cases apart.
  EXPECT_FALSE(fs::exists(root.path() / "door" / "vorantis.cfg"));
  EXPECT_FALSE(fs::exists(root.path() / "door" / "ansi"));
  EXPECT_EQ(root.read("door/ANSI/LOGO.A1"), "my logo");
  // Screens that were missing are still added, and they go into the ANSI directory found there
  // rather than a new ansi.
  EXPECT_EQ(root.read("door/ANSI/prompt.a1"), fileText(kBuiltDoor / "ansi" / "prompt.a1"));
}

// Names that find, cd or the option parser would take for something else; a re-run with --copy
// must still find every file there and keep it.
TEST(InstallNewDoor, AnyNameIsADirectoryNameAndARunAgainKeepsItsFiles) {
  for (const std::string name : {"!", "(", ")", "-x", "-delete", "-", "a b", "-name x"}) {
    SCOPED_TRACE(name);
    TempDir root;
    // The "--" ends the options, so what follows is taken as the directory's name even when it
    // begins with a dash.
    const Ran made = runIn(root.path(), kNewDoor + " -- " + shellQuoted(name));
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_TRUE(fs::is_regular_file(root.path() / name / "ansi" / "logo.a1")) << made.out;
    root.write(name + "/vorantis.cfg", "mine\n");
    const Ran again = runIn(root.path(), kNewDoor + " --copy -- " + shellQuoted(name));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out.find("made "), std::string::npos) << again.out;
    EXPECT_EQ(root.read(name + "/vorantis.cfg"), "mine\n");
    // The program from the first run counts as already there, so --copy does not replace the link
    // with a copy.
    EXPECT_TRUE(fs::is_symlink(root.path() / name / "vorantis"));
  }
}

// A link inside the door directory, planted or left there, is never written through: what it
// names stays as it was.
TEST(InstallNewDoor, WritesThroughNoLinkInsideTheDirectory) {
  struct Case {
    const char* name;
    const char* link;    // in door/, naming a path in elsewhere/
    const char* target;  // relative to elsewhere/, made as a directory when it ends with '/'
    // Only a link in place of the whole ansi directory stops the run. A link in place of a single
    // file counts as that file being there: it is kept and the run succeeds.
    int status;
    const char* err;
  };
  const std::vector<Case> cases = {
      {"ansi/ a link", "ansi", "screens/", 1,
       "vorantis-newdoor: door/ansi is a symbolic link: nothing is written through it\n"},
      {"a screen that is a dangling link", "ANSI/logo.a1", "logo", 0, ""},
      {"vorantis.cfg a link to a file", "vorantis.cfg", "config", 0, ""},
      {"front-door.sh a dangling link", "front-door.sh", "script", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const fs::path elsewhere = root.path() / "elsewhere";
    fs::create_directories(elsewhere);
    std::string target = c.target;
    if (target.back() == '/') fs::create_directories(elsewhere / target);
    if (target == "config") root.write("elsewhere/config", "theirs\n");
    // Makes door/ itself, or door/ANSI for the screen, so that the link has a directory to stand
    // in.
    fs::create_directories((root.path() / "door" / c.link).parent_path());
    fs::create_symlink(elsewhere / target, root.path() / "door" / c.link);
    const Ran ran = runIn(root.path(), kNewDoor + " door");
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_EQ(ran.err, c.err);
    if (c.status == 0) {
      EXPECT_NE(ran.out.find(std::string("kept door/") + c.link + " (already there)"), std::string::npos);
    }
    std::vector<std::string> found;
    // Lists everything under elsewhere/. Writing through a dangling link would create its target,
    // which would show up here as an extra entry.
    for (const auto& entry : fs::recursive_directory_iterator(elsewhere)) found.push_back(entry.path().string());
    // The directory case expects screens and nothing inside it; parent_path drops the trailing
    // slash so the text matches the iterator's. The file case expects just config, and the
    // dangling links expect nothing at all.
    EXPECT_EQ(found, target.back() == '/' ? std::vector<std::string>{(elsewhere / c.target).parent_path().string()}
                     : target == "config" ? std::vector<std::string>{(elsewhere / "config").string()}
                                          : std::vector<std::string>{});
    if (target == "config") {
      EXPECT_EQ(root.read("elsewhere/config"), "theirs\n");
    }
  }
}

TEST(InstallNewDoor, AnswersHelpAndVersion) {
  TempDir root;
  const Ran help = runIn(root.path(), kNewDoor + " --help");
  EXPECT_EQ(help.status, 0);
  // Only the start of the help is compared, so the text after the usage line may change freely;
  // the version is compared whole.
  EXPECT_EQ(help.out.rfind("usage: vorantis-newdoor [--copy] [--user USER] DIR\n", 0), 0u) << help.out;
  const Ran version = runIn(root.path(), kNewDoor + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "vorantis-newdoor " VORANTIS_VERSION "\n");
  // Neither option may leave a file behind. This relies on runIn having removed its own .stderr.
  EXPECT_TRUE(fs::is_empty(root.path()));
}

TEST(InstallNewDoor, EveryFailureEndsWithOneLineAndStatus1) {
  // No name and two names get the same answer. The two "plain" cases use the ordinary file made
  // below, once as the directory itself and once as its parent.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "vorantis-newdoor: name one door directory (see vorantis-newdoor --help)\n"},
      {"a b", "vorantis-newdoor: name one door directory (see vorantis-newdoor --help)\n"},
      {"--link door", "vorantis-newdoor: unknown option --link (see vorantis-newdoor --help)\n"},
      {"plain", "vorantis-newdoor: plain is there and is not a directory\n"},
      {"plain/door", "vorantis-newdoor: cannot make plain/door/: Not a directory\n"},
      {"--user", "vorantis-newdoor: --user needs a user name (see vorantis-newdoor --help)\n"},
      {"--user no-such-user door", "vorantis-newdoor: no user no-such-user\n"},
  };
  for (const auto& [arguments, line] : cases) {
    SCOPED_TRACE(arguments);
    TempDir root;
    root.write("plain", "a file");
    const Ran ran = runIn(root.path(), kNewDoor + " " + arguments);
    EXPECT_EQ(ran.status, 1);
    // Equality rather than a search, so that an extra message from a program the tool calls would
    // fail the test.
    EXPECT_EQ(ran.err, line);
    EXPECT_EQ(ran.out, "");
  }
}

namespace {

// The callers' account of the tests below: a user other than the one running them.
class InstallNewDoorForAUser : public testing::Test {
 protected:
  // A skip here keeps the test body from running, so the tests below can count on being root, on
  // the user nobody and on setpriv.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "giving the log to another user takes root";
    const passwd* user = ::getpwnam("nobody");
    if (user == nullptr || !installed("setpriv")) GTEST_SKIP() << "no user nobody, or no setpriv";
    // Copied out at once, because getpwnam returns storage that a later call may overwrite.
    uid = user->pw_uid;
    // Mode 0755: the user has to pass through this directory to reach the door, but must not be
    // able to write in it, since a directory above the door that the user can change is itself
    // refused.
    fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  }
  // `command` run as the callers' user, with its own groups; its status.
  int asUser(const std::string& command) const {
    // Group and supplementary groups are replaced along with the user. With root's groups left in
    // place, the answers about write access would not be the user's own.
    const int status = std::system(("setpriv --reuid=nobody --regid=$(id -g nobody) --init-groups sh -c " +
                                    shellQuoted(command) + " </dev/null >/dev/null 2>&1")
                                       .c_str());
    // A command that did not exit normally gives -1, which matches none of the statuses the tests
    // expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Made anew for each test, and owned by root because the test process is.
  TempDir root;
  uid_t uid = 0;
};

}  // namespace

TEST_F(InstallNewDoorForAUser, MakesADirectoryTheUserCanLogToAndChangeNothingElseIn) {
  const fs::path door = root.path() / "door";
  const Ran made = runIn(root.path(), kNewDoor + " --copy --user nobody door");
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.out.find("made door/vorantis.log, owned by nobody (mode 0640)\n"), std::string::npos) << made.out;
  EXPECT_NE(made.out.find("door is ready: nobody may append to door/vorantis.log and change nothing else there"),
            std::string::npos)
      << made.out;
  struct stat log {};
  ASSERT_EQ(::stat((door / "vorantis.log").c_str(), &log), 0);
  EXPECT_EQ(log.st_uid, uid);
  // The mask keeps the permission bits together with setuid, setgid and sticky, so the mode must
  // be exactly 0640 with none of those set.
  EXPECT_EQ(log.st_mode & 07777, 0640u);

  // The kernel's own answer, as the user: every path but the log is out of its reach.
  std::vector<fs::path> paths = {door};
  for (const auto& entry : fs::recursive_directory_iterator(door)) paths.push_back(entry.path());
  // Here `test -w` ends with 0 when the user may write and 1 when not. The log must give 0, which
  // also shows that the command really runs as the user.
  for (const fs::path& path : paths)
    EXPECT_EQ(asUser("test -w " + shellQuoted(path.string())), path.filename() == "vorantis.log" ? 0 : 1) << path;
  // and the door, run as that user, logs there
  EXPECT_EQ(asUser(shellQuoted((door / "vorantis").string()) + " X"), 20);
  EXPECT_NE(fileText(door / "vorantis.log").find(kBadPortLine), std::string::npos) << fileText(door / "vorantis.log");

  // Run without --copy this time: the copied program is kept as it is, and a log that already has
  // the right owner and mode is reported as kept, not made.
  const Ran again = runIn(root.path(), kNewDoor + " --user nobody door");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out.find("made "), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("kept door/vorantis.log (already there)\n"), std::string::npos) << again.out;
}

TEST_F(InstallNewDoorForAUser, GivesTheUserALogThatWasAlreadyThere) {
  root.write("door/VORANTIS.LOG", "old lines\r\n");
  const Ran made = runIn(root.path(), kNewDoor + " --user nobody door");
  ASSERT_EQ(made.status, 0) << made.err;
  // Handing over an existing log is a change, so it is reported as "made", under the name the file
  // already had. Its content must survive the change of owner.
  EXPECT_NE(made.out.find("made door/VORANTIS.LOG, now owned by nobody (mode 0640)\n"), std::string::npos) << made.out;
  EXPECT_EQ(root.read("door/VORANTIS.LOG"), "old lines\r\n");
  EXPECT_FALSE(root.exists("door/vorantis.log"));
  EXPECT_EQ(asUser("test -w " + shellQuoted(root.prefix() + "door/VORANTIS.LOG")), 0);
}

// Whatever the user could change, in the door directory or above it, is refused in one line,
// and nothing outside is given to the user.
TEST_F(InstallNewDoorForAUser, RefusesADirectoryTheUserCouldChange) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> setUp;
    const char* dir;
    // The message alone; the loop below adds the tool's name in front and the line end.
    std::string err;
  };
  // lchown changes a link itself instead of what it names, and the -1 leaves the group alone. A
  // failed ASSERT returns only from this lambda, so the case would still go on, with the failure
  // recorded.
  const auto own = [](const fs::path& path) { ASSERT_EQ(::lchown(path.c_str(), ::getpwnam("nobody")->pw_uid, -1), 0); };
  const std::vector<Case> cases = {
      {"front-door.sh of the user's",
       [&](const TempDir& r) {
         r.write("door/front-door.sh", "#!/bin/sh\n");
         own(r.path() / "door/front-door.sh");
       },
       "door", "nobody can change door/front-door.sh: make it yours and not writable by nobody"},
      {"the directory writable by the user's group",
       [&](const TempDir& r) {
         fs::create_directories(r.path() / "door");
         // Root stays the owner and only the group becomes the user's, so the group's write bit is
         // the one way in.
         ASSERT_EQ(::chown((r.path() / "door").c_str(), 0, ::getpwnam("nobody")->pw_gid), 0);
         fs::permissions(r.path() / "door", fs::perms::group_write, fs::perm_options::add);
       },
       "door", "nobody can change door: make it yours and not writable by nobody"},
      {"a screen anybody may write",
       [](const TempDir& r) {
         r.write("door/ansi/logo.a1", "mine");
         // The add option leaves the other bits as they are, so write access for others is the
         // only thing wrong with the file.
         fs::permissions(r.path() / "door/ansi/logo.a1", fs::perms::others_write, fs::perm_options::add);
       },
       "door", "nobody can change door/ansi/logo.a1: make it yours and not writable by nobody"},
      {"vorantis.cfg a link to the user's file",
       [&](const TempDir& r) {
         r.write("elsewhere/config", "1\n");
         own(r.path() / "elsewhere/config");
         fs::create_directories(r.path() / "door");
         // The link stands in a directory of root's, but the file it leads to belongs to the user,
         // who could change the configuration there.
         fs::create_symlink(r.path() / "elsewhere/config", r.path() / "door/vorantis.cfg");
       },
       "door", "nobody can change door/vorantis.cfg: make it yours and not writable by nobody"},
      {"a directory above of the user's",
       [&](const TempDir& r) {
         fs::create_directories(r.path() / "bbs");
         // door does not exist yet: the user owns only its parent, which is enough to rename or
         // replace whatever is made in it.
         own(r.path() / "bbs");
       },
       "bbs/door", "nobody can change " + root.prefix() + "bbs, above bbs/door: make it not writable by nobody"},
      {"a sticky directory above of the user's (its owner may rename what is in it)",
       [&](const TempDir& r) {
         fs::create_directories(r.path() / "bbs");
         fs::permissions(r.path() / "bbs", fs::perms::all | fs::perms::sticky_bit);
         own(r.path() / "bbs");
       },
       "bbs/door", "nobody can change " + root.prefix() + "bbs, above bbs/door: make it not writable by nobody"},
      {"the log a link",
       [](const TempDir& r) {
         r.write("elsewhere/log", "theirs");
         fs::create_directories(r.path() / "door");
         fs::create_symlink(r.path() / "elsewhere/log", r.path() / "door/vorantis.log");
       },
       "door", "door/vorantis.log is a symbolic link: nothing is written through it"},
      {"the log with a second name",
       [](const TempDir& r) {
         r.write("elsewhere/log", "theirs");
         fs::create_directories(r.path() / "door");
         // Both names are one file, so giving door/vorantis.log to the user would give away
         // elsewhere/log as well.
         fs::create_hard_link(r.path() / "elsewhere/log", r.path() / "door/vorantis.log");
       },
       "door", "door/vorantis.log has other names (hard links): make it a file of its own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected texts above hold this root's path, so the directory is emptied between cases
    // rather than replaced. That also keeps the mode set in SetUp.
    for (const auto& entry : fs::directory_iterator(root.path())) fs::remove_all(entry.path());
    c.setUp(root);
    const Ran ran = runIn(root.path(), kNewDoor + " --user nobody " + c.dir);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "vorantis-newdoor: " + c.err + "\n");
    // True for the two cases about the log. The refusal must come before any change of owner, so
    // the file still belongs to root and its text is untouched.
    if (root.exists("elsewhere/log")) {
      struct stat theirs {};
      ASSERT_EQ(::stat((root.path() / "elsewhere/log").c_str(), &theirs), 0);
      EXPECT_EQ(theirs.st_uid, 0u);
      EXPECT_EQ(root.read("elsewhere/log"), "theirs");
    }
  }
}

// An access list is a way to write that the mode bits do not show: a directory above DIR that
// grants the user write through one is refused too.
TEST_F(InstallNewDoorForAUser, RefusesADirectoryAnAccessListLetsTheUserChange) {
  fs::create_directories(root.path() / "bbs");
  // POSIX access list, as the kernel stores it: owner rwx, the user rwx, group r-x, mask rwx, others r-x.
  std::string list = {2, 0, 0, 0};
  // Appends one entry of 8 bytes, lowest byte first: two for the tag, two for the permissions,
  // four for the id. The tag 0x10 is thus stored as 0x10 0x00. The shifts make the order
  // independent of the machine's own.
  const auto entry = [&list](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    for (int i = 0; i < 2; ++i) list += static_cast<char>((tag >> (8 * i)) & 0xFF);
    for (int i = 0; i < 2; ++i) list += static_cast<char>((perm >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i) list += static_cast<char>((id >> (8 * i)) & 0xFF);
  };
  entry(0x01, 7, 0xFFFFFFFF);
  // The one entry that names an account, and the only thing that lets the user write: bbs still
  // belongs to root, and others get 5, r-x.
  entry(0x02, 7, uid);
  entry(0x04, 5, 0xFFFFFFFF);
  entry(0x10, 7, 0xFFFFFFFF);
  entry(0x20, 5, 0xFFFFFFFF);
  if (::setxattr((root.path() / "bbs").c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0)
    GTEST_SKIP() << "no access lists on this file system";
  // Proves that the list really works before the tool is asked. Without this, a list that the file
  // system ignored would look like a fault in the tool.
  ASSERT_EQ(asUser("mkdir " + shellQuoted(root.prefix() + "bbs/probe")), 0) << "the list grants nothing";
  // bbs is empty again for the run below, so the list is all that is left to object to.
  fs::remove(root.path() / "bbs/probe");
  const Ran ran = runIn(root.path(), kNewDoor + " --user nobody bbs/door");
  EXPECT_EQ(ran.status, 1);
  // The same line as for a directory the user owns: the message does not depend on how the write
  // access came about.
  EXPECT_EQ(ran.err, "vorantis-newdoor: nobody can change " + root.prefix() + "bbs, above bbs/door: make it not writable by nobody\n");
}
