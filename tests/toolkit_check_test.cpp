// vorantis-check on small door directories, one fault each: the exact lines it prints, and, for an
// error, the status the door itself ends with on the same directory.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/exit_code.h"
#include "support/door_fixture.h"
#include "support/shell.h"
#include "toolkit/door_check.h"

namespace {

// Holds the checker's findings to exact wording and order, and sets the door itself against the
// same directories so that a predicted exit status cannot drift from the real one. The
// parameterised cases start from the sample door, apply one change, call checkDoor in-process and
// then run the door with three timed keys. The command tests start the built vorantis-check
// through a shell instead, send its output to files in the fixture's directory and read text and
// status back from there. Their expected text depends on the account: a check run as root without
// --user prints one more note.
constexpr std::uint64_t kMs = 1000;

// Keeps the order checkDoor returns, so one comparison with a list of strings covers path, line
// number, severity, wording and order together. An empty list stands for no findings at all.
std::vector<std::string> checked(const std::string& directory) {
  std::vector<std::string> lines;
  for (const Finding& finding : checkDoor(directory)) lines.push_back(formatFinding(finding));
  return lines;
}

// Numbers the lines from 1 and ends each, the last too, with CR LF: lines(2, "row ") gives "row
// 1\r\nrow 2\r\n". The screen cases rely on that last line end, since after 24 such lines from the
// top left the cursor is on row 25. A count of 0 gives an empty string.
std::string lines(int count, const std::string& text) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += text + std::to_string(i) + "\r\n";
  return out;
}

// A SAUCE record for character art of `width` columns, after the 0x1A that ends the screen.
std::string sauce(int width) {
  // Seven bytes of tag and version and 121 blanks make up the 128 bytes of a SAUCE record. The
  // offsets below count from the start of the record, so the 0x1A may only be put in front once
  // they are filled.
  std::string record = "SAUCE00" + std::string(121, ' ');
  record[94] = 1;  // character art
  record[95] = 1;  // ANSI
  // The width is stored low byte first: 132 becomes 0x84, 0x00. Both bytes have to be set, because
  // a blank left in the high byte would add 0x20 * 256 = 8192 columns.
  record[96] = static_cast<char>(width & 0xFF);
  record[97] = static_cast<char>(width >> 8);
  return "\x1a" + record;
}

// Screens of the cases below start as art does: the screen cleared and the cursor at the top left.
const std::string kHome = "\x1b[2J\x1b[H";

// One row of the table below. The fault text also becomes the test's name, so two rows must not
// differ by punctuation alone.
struct FaultCase {
  const char* fault;
  // Runs after the sample door and a working fossil.cfg are in place, so it may overwrite or
  // remove files of either.
  std::function<void(DoorFixture&)> make;
  std::vector<std::string> expected;
  // Cases with nothing but warnings or notes keep this default, and so do the two whose error
  // concerns remote runs only: the run that is compared is a local one, which a bad fossil.cfg
  // does not stop.
  ExitCode doorEnds = ExitCode::LogOff;  // what a local run that logs off gives on this directory
};

class CheckFaultTest : public ::testing::TestWithParam<FaultCase> {};

// The check has to come before the door's run: the door keeps a log in this directory, so
// afterwards a missing vorantis.log would say nothing about the check.
TEST_P(CheckFaultTest, ReportsTheFaultOnItsLine) {
  const FaultCase& c = GetParam();
  DoorFixture door;
  door.copySampleDoor();
  // The sample has no fossil.cfg, and without one each case would also get the note that the door
  // runs locally only. The cases about fossil.cfg replace this file.
  door.write("fossil.cfg", "COM1 = stdio\r\n");
  c.make(door);
  // Compares the whole list, so a finding too many fails the case just as a missing one does.
  EXPECT_EQ(checked(door.directory()), c.expected);
  EXPECT_FALSE(door.dir.exists("vorantis.log"));  // the check never writes the sysop's log

  // The door on the same directory: the prompt rotation ends, the choice toggles to log off, Enter.
  door.pressAt(250 * kMs, ' ');
  // Needed for the overlay and goodbye cases as well: ansi/pos2.ans is missed only by a run that
  // toggles the choice, and ansi/goodbye.ans only by one that logs off. Without this key the door
  // would not end with the status those errors name.
  door.pressAt(500 * kMs, ' ');
  door.pressAt(700 * kMs, 13);
  EXPECT_EQ(door.run({"0"}), c.doorEnds);
}

// Removing these leaves theme 1 as the only theme. A fault in ansi/prompt.a1 ends only runs of
// theme 1, so with a second theme present the door's status would depend on which theme it shows.
const std::string kSecondTheme[] = {"ansi/logo.a2", "ansi/prompt.a2"};

INSTANTIATE_TEST_SUITE_P(
    Faults, CheckFaultTest,
    ::testing::Values(
        // Errors: the message names the status the door ends with.
        FaultCase{"config ends early",
                  [](DoorFixture& d) { d.write("vorantis.cfg", "6\r\n17\r\nyes\r\n"); },
                  {"vorantis.cfg:4: error: the file ends before its four values: every run ends with status 15"},
                  ExitCode::BadNumber},
        FaultCase{"config value out of range",
                  [](DoorFixture& d) { d.write("vorantis.cfg", "; place\r\n6\r\n300\r\nyes\r\n3\r\n"); },
                  {"vorantis.cfg:3: error: \"300\" is not a number from 0 to 255: every run ends with status 15"},
                  ExitCode::BadNumber},
        FaultCase{
            "config with LF line ends",
            [](DoorFixture& d) { d.write("vorantis.cfg", "6\n17\nyes\n3\n"); },
            {"vorantis.cfg:1: error: the lines end with LF alone: the door ends a line at CR (CR LF), so it reads the "
             "file as one line (save it with CR LF line ends): every run ends with status 15"},
            ExitCode::BadNumber},
        FaultCase{"config missing",
                  [](DoorFixture& d) { d.remove("vorantis.cfg"); },
                  {"vorantis.cfg: error: missing: every run ends with status 10"},
                  ExitCode::FileNotFound},
        FaultCase{"no theme 1",
                  [](DoorFixture& d) {
                    // Theme 2 goes too, as its files would otherwise bring a second finding about
                    // themes after a gap. ansi/logo.a1 stays, which is why the error names the
                    // prompt file alone.
                    for (const auto& name : {"ansi/prompt.a1", "ansi/logo.a2", "ansi/prompt.a2"}) d.remove(name);
                  },
                  {"ansi/prompt.a1: error: missing, so there is no theme 1 (NO CONFIG FOUND!): every run ends with "
                   "status 1"},
                  ExitCode::NoTheme},
        FaultCase{"bad prompt count",
                  [](DoorFixture& d) {
                    for (const auto& name : kSecondTheme) d.remove(name);
                    // 21 is the first count above the limit, and 21 lines do follow it, so the
                    // count itself is the only thing to report.
                    d.write("ansi/prompt.a1", "21\r\n" + lines(21, "line "));
                  },
                  {"ansi/prompt.a1:1: error: the count line must be a number from 1 to 20: a run of theme 1, but not "
                   "that of a remote caller without ANSI, ends with status 15"},
                  ExitCode::BadNumber},
        FaultCase{"overlay missing",
                  [](DoorFixture& d) { d.remove("ansi/pos2.ans"); },
                  {"ansi/pos2.ans: error: missing: a run in which the caller toggles the choice, but not that of a "
                   "remote caller without ANSI, ends with status 10"},
                  ExitCode::FileNotFound},
        FaultCase{"goodbye missing",
                  [](DoorFixture& d) { d.remove("ansi/goodbye.ans"); },
                  {"ansi/goodbye.ans: error: missing: a run in which the caller logs off, but not that of a remote "
                   "caller without ANSI, ends with status 10"},
                  ExitCode::FileNotFound},
        FaultCase{"fossil.cfg malformed",
                  [](DoorFixture& d) { d.write("fossil.cfg", "; links\nCOM1 = stdio binary\n"); },
                  {"fossil.cfg:2: error: unknown option \"binary\" (telnet, utf8 or cp437) (FOSSIL NOT PRESENT): a remote run "
                   "ends with status 21"}},
        // Warnings: the run goes on.
        FaultCase{"theme after a gap",
                  [](DoorFixture& d) {
                    // Both files of theme 4 are written, so the missing theme 3 is the only reason
                    // it cannot be shown. The pair yields one finding, on the logo.
                    d.write("ansi/logo.a4", "LOGO\r\n");
                    d.write("ansi/prompt.a4", "1\r\nPROMPT\r\n");
                  },
                  {"ansi/logo.a4: warning: theme 4 comes after a gap (the themes end at theme 2), so it is never "
                   "shown"}},
        FaultCase{"logo without prompt",
                  [](DoorFixture& d) { d.write("ansi/LOGO.A3", "LOGO\r\n"); },
                  {"ansi/LOGO.A3: warning: theme 3 has no ansi/prompt.a3, so it is never shown"}},
        FaultCase{"fewer prompt lines than counted",
                  [](DoorFixture& d) { d.write("ansi/prompt.a2", "5\r\none\r\ntwo\r\n"); },
                  {"ansi/prompt.a2:3: warning: the file ends here, after 2 of the 5 counted lines: 3 turns show "
                   "nothing"}},
        FaultCase{"prompt line wider than 80 columns",
                  [](DoorFixture& d) { d.write("ansi/prompt.a2", "2\r\nshort\r\n\x1b[1;31m" + std::string(81, '=')); },
                  {"ansi/prompt.a2:3: warning: prompt line 2 runs past column 80 once drawn: it wraps onto row 24",
                   "ansi/prompt.a2:2: warning: prompt line 1 leaves columns 6-80 of the line before it on row 23, so "
                   "a caller sees \"short" +
                       std::string(75, '=') + "\" (end the line with ESC[K, or pad it with blanks)"}},
        FaultCase{"prompt line that moves the cursor",
                  [](DoorFixture& d) { d.write("ansi/prompt.a2", "1\r\npress\x1b[2Aa key\r\n"); },
                  {"ansi/prompt.a2:2: warning: prompt line 1 moves the cursor off row 23 or scrolls"}},
        FaultCase{"screen past row 24",
                  [](DoorFixture& d) { d.write("ansi/goodbye.ans", kHome + lines(25, "row ")); },
                  {"ansi/goodbye.ans:25: warning: the screen runs past row 25 here: every terminal scrolls it up a row, "
                   "so only lines 2-25 remain on it"}},
        // A 24-row terminal scrolls on the line end after row 24 (the preview's 24-row picture loses row 1).
        FaultCase{"screen of 24 rows",
                  [](DoorFixture& d) { d.write("ansi/goodbye.ans", kHome + lines(24, "row ")); },
                  {"ansi/goodbye.ans:24: warning: a line end here takes the cursor from row 24 to row 25: a caller "
                   "whose terminal has 24 rows (a client whose status line takes one) sees the screen scroll up a row "
                   "(leave out the line end after row 24)"}},
        FaultCase{"screen of 24 rows without a last line end",
                  [](DoorFixture& d) {
                    std::string art = kHome + lines(24, "row ");
                    // Cuts the two bytes of the final CR LF. The cursor then stays on row 24 and a
                    // 24-row terminal has no reason to scroll, so the warning of the case before
                    // must not appear.
                    d.write("ansi/goodbye.ans", art.substr(0, art.size() - 2));
                  },
                  {}},
        FaultCase{"overlay below the screen",
                  [](DoorFixture& d) { d.writeConfig("6", "25", "yes", "3"); },
                  {"ansi/pos1.ans:2: warning: line 2 falls outside the screen at column 6, row 26 (vorantis.cfg): it "
                   "is drawn wherever the cursor is",
                   "ansi/pos2.ans:2: warning: line 2 falls outside the screen at column 6, row 26 (vorantis.cfg): it "
                   "is drawn wherever the cursor is"}},
        FaultCase{"overlay line past column 80",
                  [](DoorFixture& d) { d.write("ansi/pos1.ans", std::string(76, '>') + "\r\n log off\r\n"); },
                  {"ansi/pos1.ans:1: warning: line 1 runs past column 80 once drawn: it wraps onto row 18"}},
        FaultCase{"overlay of three lines",
                  [](DoorFixture& d) { d.write("ansi/pos2.ans", " log on\r\n[LOG OFF]\r\n(toggle)\r\n"); },
                  {"ansi/pos2.ans:3: warning: the file has more than two lines: the door draws only the first two"}},
        FaultCase{"UTF-8 screen",
                  [](DoorFixture& d) { d.write("ansi/vorantis.ans", "NOTICE\r\n\xe2\x96\x88 welcome \xc2\xbb\r\n"); },
                  {"ansi/vorantis.ans:2: warning: the file holds UTF-8 text: callers get each such character as two "
                   "to four CP437 glyphs"}},
        FaultCase{"a quote decoded from CP437, its control bytes escaped once",
                  [](DoorFixture& d) { d.write("vorantis.cfg", "6\r\n\xdb\x1b[1m\\\r\nyes\r\n3\r\n"); },
                  {"vorantis.cfg:2: error: \"\u2588\\x1B[1m\\x5C\" is not a number from 0 to 255: every run ends with "
                   "status 15"},
                  ExitCode::BadNumber},
        FaultCase{"COM1 on a device that is no terminal",
                  [](DoorFixture& d) { d.write("fossil.cfg", "COM1 = tty /dev/null\r\n"); },
                  {"fossil.cfg: error: COM1's device /dev/null is not a terminal but a mem device, so a remote run on "
                   "COM1 finds no carrier at once (NO CARRIER DETECTED): a remote run ends with status 99"}},
        FaultCase{"SAUCE for 132 columns",
                  [](DoorFixture& d) { d.write("ansi/logo.a1", kHome + "LOGO\r\n" + sauce(132)); },
                  {"ansi/logo.a1: warning: SAUCE says the screen is drawn for 132 columns: the door shows 80",
                   "ansi/logo.a1:2: note: a 0x1A ends the screen here: the SAUCE record after it is never shown"}},
        FaultCase{"control byte drawn as a glyph",
                  [](DoorFixture& d) { d.write("ansi/pos2.ans", " log on\r\n\x11 LOG OFF\r\n"); },
                  {"ansi/pos2.ans:2: warning: byte 0x11 is drawn as a glyph: many terminals show nothing for it, and "
                   "0x11 and 0x13 are XON and XOFF on serial lines"}},
        FaultCase{"names differing by case",
                  [](DoorFixture& d) { d.write("ansi/Goodbye.ans", "BYE\r\n"); },
                  {"ansi/Goodbye.ans: warning: differs from ansi/goodbye.ans only by letter case: the door reads "
                   "ansi/goodbye.ans"}},
        FaultCase{"stray names that hold a newline are no findings",
                  [](DoorFixture& d) {
                    // Findings quote file names, so a raw newline in one would let the rest of the
                    // name pass for a finding of its own. The two names differ only in the case of
                    // one letter, which tries the theme numbering and the letter case comparison
                    // at once.
                    d.write("ansi/logo.a4\nvorantis.cfg:1: error: forged", "LOGO\r\n");
                    d.write("ansi/Logo.a4\nvorantis.cfg:1: error: forged", "LOGO\r\n");
                  },
                  {}},
        FaultCase{
            "letter case only for names the door opens",
            [](DoorFixture& d) {
              // These two differ only by case as well, but the door opens neither, so they must
              // not be reported.
              d.write("README", "x");
              d.write("readme", "x");
              // Holds a single value, which would be an error if the check took this file for
              // vorantis.cfg; the one expected line shows that it does not. The case needs a file
              // system that tells upper and lower case apart, or this write would replace the real
              // file.
              d.write("Vorantis.cfg", "6\r\n");
            },
            {"Vorantis.cfg: warning: differs from vorantis.cfg only by letter case: the door reads vorantis.cfg"}},
        FaultCase{"theme numbers the door never opens",
                  [](DoorFixture& d) {
                    // The two ways a number can miss the range 1 to 99: 01 has a leading zero and
                    // 100 is one too high. Each gets a finding of its own.
                    d.write("ansi/logo.a01", "LOGO\r\n");
                    d.write("ansi/logo.a100", "LOGO\r\n");
                  },
                  {"ansi/logo.a01: warning: the door never opens this name: themes are numbered 1 to 99, with no "
                   "leading zero, so it belongs to no theme",
                   "ansi/logo.a100: warning: the door never opens this name: themes are numbered 1 to 99, with no "
                   "leading zero, so it belongs to no theme"}},
        FaultCase{"a prompt whose logo is not a file",
                  [](DoorFixture& d) {
                    // A directory by that name exists, so the finding must say what it is instead
                    // of calling the logo missing. The prompt is written so that nothing else is
                    // wrong with theme 3.
                    std::filesystem::create_directories(d.dir.path() / "ansi/logo.a3");
                    d.write("ansi/prompt.a3", "1\r\nPROMPT\r\n");
                  },
                  {"ansi/logo.a3: warning: is a directory, not a file, so theme 3 is never shown"}},
        FaultCase{"a prompt without its logo",
                  [](DoorFixture& d) { d.write("ansi/prompt.a3", "1\r\nPROMPT\r\n"); },
                  {"ansi/prompt.a3: warning: theme 3 has no ansi/logo.a3, so it is never shown"}},
        FaultCase{"one finding for the themes a gap hides",
                  [](DoorFixture& d) {
                    // Without its prompt theme 1 is gone, and the door looks no further. Theme 2
                    // of the sample and the 97 pairs written below are all complete, yet the 98
                    // themes must share one warning that names the range.
                    d.remove("ansi/prompt.a1");
                    for (int n = 3; n <= 99; ++n) {
                      d.write("ansi/logo.a" + std::to_string(n), "LOGO\r\n");
                      d.write("ansi/prompt.a" + std::to_string(n), "1\r\nPROMPT\r\n");
                    }
                  },
                  {"ansi/prompt.a1: error: missing, so there is no theme 1 (NO CONFIG FOUND!): every run ends with "
                   "status 1",
                   "ansi/logo.a2: warning: themes 2 to 99 come after a gap (there is no theme 1), so they are never "
                   "shown"},
                  ExitCode::NoTheme},
        FaultCase{
            "a screen with LF line ends",
            [](DoorFixture& d) { d.write("ansi/goodbye.ans", kHome + "\n==== bye ====\n==== bye ====\n==== bye ====\n"); },
            {"ansi/goodbye.ans:1: warning: the lines end with LF alone: the door moves down a row at LF without "
             "going back to column 1, so each line starts where the one before it ended (save it with CR LF line "
             "ends)"}},
        FaultCase{"a prompt line that leaves the end of the one before",
                  [](DoorFixture& d) {
                    for (const auto& name : kSecondTheme) d.remove(name);
                    // The second line clears its row; the fourth leaves the end of the third.
                    d.write("ansi/prompt.a1",
                            "4\r\nTHE FIRST AND MUCH LONGER PROMPT LINE\r\nshort one\x1b[K\r\n"
                            "THE THIRD AND MUCH LONGER PROMPT LINE\r\nshort two\r\n");
                  },
                  {"ansi/prompt.a1:5: warning: prompt line 4 leaves columns 11-37 of the line before it on row 23, so "
                   "a caller sees \"short two AND MUCH LONGER PROMPT LINE\" (end the line with ESC[K, or pad it with "
                   "blanks)"}},
        // Notes.
        FaultCase{"no plain notice",
                  [](DoorFixture& d) { d.remove("ansi/noansi.asc"); },
                  {"ansi/noansi.asc: note: missing: callers without ANSI get the two built-in lines"}},
        FaultCase{"text after a 0x1A",
                  [](DoorFixture& d) { d.write("ansi/goodbye.ans", kHome + "\r\nBYE\r\n\x1a(c) 1996 the sysop"); },
                  {"ansi/goodbye.ans:3: note: a 0x1A ends the screen here: the 18 bytes after it are never shown"}}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
      // GoogleTest accepts only letters, digits and underscores here and wants each name once, so
      // "no theme 1" becomes "no_theme_1".
      std::string name = info.param.fault;
      // The cast in the test below matters for bytes above 0x7F: isalnum is undefined for a
      // negative value other than EOF.
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// The fault cases rest on this: as the sample with a fossil.cfg gives no findings, whatever they
// report comes from their own change.
TEST(CheckSampleTest, TheSampleDoorIsCleanAndSaysItRunsLocallyOnly) {
  DoorFixture door;
  door.copySampleDoor();
  EXPECT_EQ(checked(door.directory()),
            std::vector<std::string>{"fossil.cfg: note: missing, so the door runs locally only (FOSSIL NOT PRESENT): a "
                                     "remote run ends with status 21"});
  door.write("fossil.cfg", "COM1 = stdio\r\n");
  EXPECT_EQ(checked(door.directory()), std::vector<std::string>{});
}

// The command itself: its output, exit statuses and usage errors.
class CheckCommandTest : public ::testing::Test {
 protected:
  // The arguments go to the shell as they stand, so a caller can pass several at once and has to
  // quote paths itself. Each call overwrites the files out and err, so they must be read before
  // the next one.
  int check(const std::string& arguments) {
    const std::string command = std::string("'") + VORANTIS_DOOR_DIR + "/vorantis-check' " + arguments + " >'" +
                                door.directory() + "out' 2>'" + door.directory() + "err'";
    const int status = std::system(command.c_str());
    // A command killed by a signal, or a shell that could not be started, gives -1, which equals
    // no status expected here.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  DoorFixture door;
};

// Checked as root without --user, the last finding says that the callers' account may fare
// otherwise; `notes` is the count without it.
const bool kAsRoot = ::geteuid() == 0;
// Appended to the expected output so that the same text fits both accounts. It has to stay below
// kAsRoot: both are initialised at run time, in the order they are defined.
const std::string kAsRootNote =
    kAsRoot ? ".: note: checked as root: a run as the callers' account may differ (a file it cannot read, a log it "
              "cannot append to or create); --user USER checks as that account\n"
            : "";
// Adds root's extra note before choosing the plural: noteCount(1) gives "1 note" for an ordinary
// account and "2 notes" for root.
std::string noteCount(int notes) {
  notes += kAsRoot ? 1 : 0;
  return std::to_string(notes) + (notes == 1 ? " note" : " notes");
}

// Makes one directory worse step by step, from a note to a warning to an error. The findings add
// up, so the last output holds all three.
TEST_F(CheckCommandTest, ExitStatusFollowsTheWorstFinding) {
  // Its own directory by default: the built door directory holds the sample.
  EXPECT_EQ(check(""), 0);
  EXPECT_EQ(door.dir.read("out"),
            "fossil.cfg: note: missing, so the door runs locally only (FOSSIL NOT PRESENT): a remote run ends with "
            "status 21\n" +
                kAsRootNote);
  // The totals go to the error stream, so the standard output holds nothing but findings, one to a
  // line.
  EXPECT_EQ(door.dir.read("err"), "0 errors, 0 warnings, " + noteCount(1) + "\n");

  door.copySampleDoor();
  door.write("fossil.cfg", "COM1 = stdio\r\n");
  const std::string dir = shellQuoted(door.directory() + ".");
  door.remove("ansi/noansi.asc");
  EXPECT_EQ(check(dir), 0);
  EXPECT_EQ(check("--strict " + dir), 0);  // a note is no warning
  // A logo for theme 5 with no themes 3 and 4 gives a warning, which leaves the status at 0 until
  // --strict is given.
  door.write("ansi/logo.a5", "LOGO\r\n");
  EXPECT_EQ(check(dir), 0);
  EXPECT_EQ(check("--strict " + dir), 1);
  // An error gives status 1 without --strict.
  door.remove("ansi/pos1.ans");
  EXPECT_EQ(check(dir), 1);
  EXPECT_EQ(door.dir.read("out"),
            "ansi/logo.a5: warning: theme 5 comes after a gap (the themes end at theme 2), so it is never shown\n"
            "ansi/noansi.asc: note: missing: callers without ANSI get the two built-in lines\n"
            "ansi/pos1.ans: error: missing: every run but that of a remote caller without ANSI ends with status 10\n" +
                kAsRootNote);
  EXPECT_EQ(door.dir.read("err"), "1 error, 1 warning, " + noteCount(1) + "\n");
}

// Also covers output that cannot be written: each write to /dev/full fails as on a full disk, and
// the command must then end with 3, apart from the 1 for findings and the 2 for usage. The shift
// by 8 takes the exit status out of the value system() returns.
TEST_F(CheckCommandTest, ControlBytesAreEscapedAndAFailedCheckIsNoFinding) {
  // A door directory whose name holds a line end and a finding of its own: the log's problem
  // quotes the path, and must not start a line of its own.
  const std::string forged = "door\nvorantis.cfg:1: error: forged";
  const std::filesystem::path inside = door.dir.path() / forged;
  // A directory in the log's place cannot be opened for writing even by root, which forces an
  // error that quotes the path. This call also creates the parent, so the copy below adds the
  // sample's files beside it.
  std::filesystem::create_directories(inside / "vorantis.log");
  std::filesystem::copy(std::filesystem::path(VORANTIS_SOURCE_DIR) / "door", inside,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
  EXPECT_EQ(check(shellQuoted(inside.string())), 1);
  const std::string out = door.dir.read("out");
  EXPECT_EQ(out.find("\nvorantis.cfg:1: error: forged"), std::string::npos) << out;
  // Without this the test would also pass if the path were left out of the message. The newline
  // must show as the four characters \x0A, with the rest of the name after it on the same line.
  EXPECT_NE(out.find("door\\x0Avorantis.cfg:1: error: forged/vorantis.log"), std::string::npos) << out;
  // The log's error and the fossil.cfg note (and the note of a check as root).
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), kAsRoot ? 3 : 2) << out;

  // Findings that cannot be written are no verdict on the directory.
  EXPECT_EQ(
      std::system(("'" + std::string(VORANTIS_DOOR_DIR) + "/vorantis-check' >/dev/full 2>/dev/null").c_str()) >> 8, 3);
}

// Root may append to any log; the callers' account may not. With --user the check asks the
// kernel as that account, and says what the door itself meets when it runs as it.
TEST_F(CheckCommandTest, WithUserTheLogIsJudgedAsTheCallersAccount) {
  if (!kAsRoot) GTEST_SKIP() << "taking another account's ids takes root";
  if (::getpwnam("nobody") == nullptr || !installed("setpriv")) GTEST_SKIP() << "no user nobody, or no setpriv";
  // The group is looked up by the shell, since its name differs between systems. --init-groups
  // replaces root's supplementary groups, which could otherwise still grant access.
  const std::string asNobody = "setpriv --reuid=nobody --regid=$(id -g nobody) --init-groups ";
  door.copySampleDoor();
  door.write("fossil.cfg", "COM1 = stdio\r\n");
  // Lets nobody enter and read the directory but adds no write permission, which the second case
  // needs: there nobody must fail to create a log.
  std::filesystem::permissions(door.dir.path(),
                               std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                   std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  // Lets the run below start the built door by a path inside the test directory.
  std::filesystem::create_symlink(std::string(VORANTIS_DOOR_DIR) + "/vorantis", door.dir.path() / "vorantis");
  const std::string dir = shellQuoted(door.directory() + ".");
  // The message quotes the path as built from the argument, which ends in "/.", so the "./" has to
  // appear here too.
  const std::string log = door.directory() + "./vorantis.log";
  struct Case {
    const char* name;
    std::function<void()> setUp;
    const char* problem;  // why nobody cannot log; nullptr when it can
  };
  // The cases share one directory and run in this order: the second removes the log the first
  // wrote, and the third writes a new one.
  const Case cases[] = {
      {"root's log, readable by all", [&] { door.write("vorantis.log", "old\r\n"); }, "Permission denied"},
      {"no log, in root's directory", [&] { door.remove("vorantis.log"); }, "Permission denied"},
      {"nobody's log",
       [&] {
         door.write("vorantis.log", "old\r\n");
         const passwd* nobody = ::getpwnam("nobody");
         // The file has just been written as root, so it must change hands before nobody can
         // append to it. A failed assertion leaves only this lambda, and the loop goes on with the
         // checks.
         ASSERT_EQ(::chown(log.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    EXPECT_EQ(check(dir), 0);  // root can
    EXPECT_EQ(door.dir.read("out"), kAsRootNote);
    EXPECT_EQ(check("--user nobody " + dir), c.problem ? 1 : 0);
    // With --user the note about root is gone, so an account that can log leaves the output empty.
    EXPECT_EQ(door.dir.read("out"), c.problem ? "vorantis.log: error: cannot open the log " + log + ": " + c.problem +
                                                    " (as nobody): every run ends with status 2\n"
                                              : "");
    // Runs the door only where the check predicts a failure. Should it get past the log after all,
    // timeout stops it after 20 seconds with status 124, and the comparison fails instead of
    // hanging.
    if (c.problem) {
      // The door as nobody: its first line, the separator, cannot go in.
      const int status = std::system(
          (asNobody + "timeout 20 " + shellQuoted(door.directory() + "vorantis") + " 0 </dev/null >/dev/null 2>&1")
              .c_str());
      EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, static_cast<int>(ExitCode::LogUnavailable));
    }
  }
  // Depends on the last case of the loop, whose log belongs to nobody, and on nobody having the id
  // 65534, as is usual on Linux. It also tries the form with an equals sign.
  EXPECT_EQ(check("--user=65534 " + dir), 0);  // by number too

  // Only root may take another account's ids; an account that does not exist is no account.
  const std::string command = asNobody + "'" + VORANTIS_DOOR_DIR + "/vorantis-check' --user root " + dir + " 2>&1";
  // Not run through check(), which has no place for the setpriv prefix. The command joins its
  // error stream to its output, so the message arrives through this pipe.
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string said;
  // The int keeps EOF apart from a byte 0xFF. Reading to the end before pclose lets the command
  // finish writing, so its status is its own.
  for (int c; (c = std::fgetc(pipe)) != EOF;) said += static_cast<char>(c);
  const int status = ::pclose(pipe);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
  EXPECT_NE(said.find("cannot check as root: Operation not permitted: only root can check as another account"),
            std::string::npos)
      << said;
  // An unknown account gives 2 like the refused one: no check was made, so 1, the status for
  // findings, would mislead.
  EXPECT_EQ(check("--user no-such-user-here " + dir), 2);
  EXPECT_NE(door.dir.read("err").find("--user no-such-user-here: no such user"), std::string::npos);
}

TEST_F(CheckCommandTest, UsageErrorsGiveTwo) {
  EXPECT_EQ(check("--colour"), 2);
  EXPECT_NE(door.dir.read("err").find("unknown option --colour"), std::string::npos);
  EXPECT_EQ(check(shellQuoted(door.directory() + "nowhere")), 2);
  // Unquoted on purpose of the test: the shell splits this into two arguments, one directory more
  // than the command takes.
  EXPECT_EQ(check("a b"), 2);
  // Help and version are requests, not errors, so they end with 0 and their text is looked for in
  // the standard output.
  EXPECT_EQ(check("--help"), 0);
  EXPECT_NE(door.dir.read("out").find("--strict"), std::string::npos);
  EXPECT_EQ(check("--version"), 0);
  EXPECT_EQ(door.dir.read("out"), "vorantis-check 1.20\n");
}

}  // namespace
