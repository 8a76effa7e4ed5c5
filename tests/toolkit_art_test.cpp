// Art as the tools write it: small screens and prompt lines, each shown by the door itself (its
// screen is the oracle of what a caller sees) and checked, with the finding that names the cause,
// or none where the art draws as meant.
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "display/console.h"
#include "support/door_fixture.h"
#include "toolkit/door_check.h"

namespace {

// Scales the times below to the unit pressAt takes: a keyAt of 250 goes in as 250000.
constexpr std::uint64_t kMs = 1000;

std::string rows(int count, int width, char first = 'A', const std::string& end = "\r\n") {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += std::string(static_cast<std::size_t>(width), static_cast<char>(first + i % 26)) + end;
  return out;
}

// A SAUCE record for 80-column ANSI art, `flags` its TFlags (bit 0: iCE colours), after a 0x1A
// unless `bare`.
std::string sauce(int flags, bool bare = false) {
  // The pieces add up to the record's fixed 128 bytes: 7 for the id and version, 35 for the title
  // padded with blanks (9 + 26), and 86 zero bytes for the rest. The fields set below are offsets
  // into that, so the title's text and its padding must change together. Drawn as text from column
  // 1, the first 80 bytes are those 42 and 38 zero bytes, which is the row SAUCE_without_its_0x1A
  // expects.
  std::string record = "SAUCE00" + std::string("Night sky") + std::string(26, ' ') + std::string(86, '\0');
  record[94] = 1;  // character art
  record[95] = 1;  // ANSI
  record[96] = 80;
  record[105] = static_cast<char>(flags);
  return (bare ? "" : "\x1a") + record;
}

// Eight bytes a glyph: a colour change before every character, as colour-heavy prompts are.
std::string colourful(const std::string& text) {
  // The colour runs from 1 to 7, always one digit, so the length is exact and a test can place the
  // cut at 255 bytes. In prompt_cut_inside_a_sequence, 3 plain bytes, 38 glyphs of 8 and a 3-byte
  // ESC[K make 310. The first 255 hold the 3 bytes, 31 whole glyphs and 4 bytes more, which are
  // the ESC[1; left open.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) out += "\x1b[1;3" + std::to_string(i % 7 + 1) + "m" + text[i];
  return out;
}

// One piece of art with both expectations: what the door's screen shows and the exact findings, in
// order; an empty list means the check must stay silent. The last two fields have defaults, so a
// case that needs its own keyAt must also give an alsoShows, even one that does nothing.
struct ArtCase {
  const char* name;
  std::string file;  // the file the art goes into: the notice, or the prompt file
  std::string art;
  int row;            // a row of the door's screen ...
  std::string shows;  // ... and what it shows there (CP437, trailing blanks dropped)
  std::vector<std::string> findings;
  std::function<void()> alsoShows = [] {};  // more about the door's screen
  std::uint64_t keyAt = 250;                // the rotation ends after this: lines 1, 2, 1; at 150, 1 and 2
};

// Keeps the order checkDoor returns, so a case pins the order of its findings as well as their
// wording.
std::vector<std::string> checked(const std::string& directory) {
  std::vector<std::string> lines;
  for (const Finding& finding : checkDoor(directory)) lines.push_back(formatFinding(finding));
  return lines;
}

class ArtTest : public ::testing::TestWithParam<ArtCase> {};

// Holds the check and the door to the same art: the directory is reduced to files that draw
// nothing, the art is put in, the check reads it, and then the door runs for real and its screen
// is compared. Both halves use EXPECT, so a wrong finding still lets the screen be seen.
TEST_P(ArtTest, TheDoorShowsItAndTheCheckNamesTheCause) {
  const ArtCase& c = GetParam();
  DoorFixture door;
  door.copySampleDoor();
  door.write("fossil.cfg", "COM1 = stdio\r\n");
  // With the second logo and prompt gone, the run uses the logo.a1 and prompt.a1 written below and
  // not the sample's other art.
  door.remove("ansi/logo.a2");
  door.remove("ansi/prompt.a2");
  // Nothing else on the screen: a logo that clears it, an empty prompt line, overlays that draw
  // nothing, an empty notice when the art is a prompt line.
  door.write("ansi/logo.a1", "\x1b[2J");
  door.write("ansi/prompt.a1", "1\r\n\r\n");
  door.write("ansi/pos1.ans", " \r\n \r\n");
  door.write("ansi/pos2.ans", " \r\n \r\n");
  // ESC[1;1H only places the cursor, so this notice leaves the screen as the logo and prompt made
  // it. It serves the case whose art is a logo as well as the prompt cases.
  if (c.file != "ansi/vorantis.ans") door.write("ansi/vorantis.ans", "\x1b[1;1H");
  // Must come after the blank files above, since the art may replace one of them, as the logo and
  // prompt cases do.
  door.write(c.file, c.art);
  EXPECT_EQ(checked(door.directory()), c.findings);

  // Both keys are queued before the run, because run() returns only once the door has ended. The
  // space at keyAt ends the prompt's rotation, and with it decides which prompt line stays on row
  // 23; the Enter at 700 comes later than either keyAt in use.
  door.pressAt(c.keyAt * kMs, ' ');
  door.pressAt(700 * kMs, 13);
  EXPECT_EQ(door.run({"0"}), ExitCode::LogOn);
  EXPECT_EQ(DoorFixture::screenRow(c.row), c.shows) << DoorFixture::screenText();
  // Takes no argument because the screen is reached through static functions and still holds the
  // run's last state. It covers what text cannot show, such as colours: in iCE_colours, attribute
  // 0x97 is blink (0x80), a blue background (0x10) and grey text (7).
  c.alsoShows();
}

// The findings begin with this path, so a change here has to be made in the expected texts too.
const std::string kNotice = "ansi/vorantis.ans";
const std::string kPrompts = "ansi/prompt.a1";

INSTANTIATE_TEST_SUITE_P(
    Art, ArtTest,
    ::testing::Values(
        ArtCase{
            "full_rows_with_line_ends",
            kNotice,
            rows(24, 80),
            1,
            std::string(80, 'M'),
            {"ansi/vorantis.ans:1: warning: line 1 reaches column 80 and a line end follows (so do 23 more): the "
             "door's screen, as a DOS-style terminal, moves to the next row as soon as column 80 is drawn, so the line "
             "end leaves an empty row after each, where an xterm-style terminal (PuTTY, xterm, most modern "
             "terminals; not the door's web page, which wraps as the door does) holds the cursor at column 80 and leaves none; the door's screen so runs past row 25 and "
             "scrolls up 24 rows (an xterm-style one not at all): only lines 13-24 remain on it, and the overlay at "
             "row 17 lands on other art than drawn for (leave out the line end after a row that reaches column 80)"},
            [] { EXPECT_EQ(DoorFixture::screenRow(2), ""); }},
        ArtCase{"full_rows_that_wrap", kNotice, rows(24, 80, 'A', ""), 24, std::string(80, 'X'), {}},
        ArtCase{"the_last_cell_of_row_25",
                kNotice,
                rows(25, 80, 'A', ""),
                1,
                std::string(80, 'B'),
                {"ansi/vorantis.ans:1: warning: the 80th cell of row 25 is drawn here: the door's screen, as a "
                 "DOS-style terminal, moves on to the next row at once and scrolls up a row (an xterm-style terminal "
                 "(PuTTY, xterm, most modern terminals; not the door's web page, which wraps as the door does) holds the cursor at column 80 and does not), so its top row "
                 "is lost and the rest is drawn a row higher, and the overlay at row 17 lands a row lower on the art "
                 "(leave column 80 of row 25 empty)"}},
        ArtCase{"row_25_to_column_79",
                kNotice,
                rows(24, 80, 'A', "") + std::string(79, 'Y'),
                1,
                std::string(80, 'A'),
                {"ansi/vorantis.ans:1: warning: the screen draws on row 25 here: a caller whose terminal has 24 rows "
                 "(a client whose status line takes one) sees it scroll up a row"}},
        ArtCase{"a_wider_row_among_full_rows",
                kNotice,
                rows(2, 80) + std::string(85, '=') + "\r\n",
                6,
                "=====",
                {"ansi/vorantis.ans:1: warning: line 1 reaches column 80 and a line end follows (so does 1 more): the "
                 "door's screen, as a DOS-style terminal, moves to the next row as soon as column 80 is drawn, so the "
                 "line end leaves an empty row after each, where an xterm-style terminal (PuTTY, xterm, most modern "
                 "terminals; not the door's web page, which wraps as the door does) holds the cursor at column 80 and leaves none (leave out the line end after a row that "
                 "reaches column 80)",
                 "ansi/vorantis.ans:3: warning: a row is wider than 80 columns here: it runs on onto the next row on "
                 "every terminal (the file ends its other full rows with a line end)"}},
        ArtCase{"a_cursor_move_after_a_full_row",
                kNotice,
                rows(1, 80, 'A', "") + "\x1b[5Cfive\r\n",
                2,
                "     five",
                {"ansi/vorantis.ans:1: warning: line 1 reaches column 80 and a cursor move (ESC[nC) follows: the "
                 "door's screen, as a DOS-style terminal, is on the next row by then, but an xterm-style terminal "
                 "(PuTTY, xterm, most modern terminals; not the door's web page, which wraps as the door does) holds the cursor at column 80 and moves it from there, so "
                 "the rows after it are drawn out of place on such a terminal (write blanks for the move)"}},
        ArtCase{
            "PabloDraw_24_bit_colour",
            kNotice,
            "\x1b[1;255;85;85tRED\x1b[0;0;0;170t on blue\r\n",
            1,
            "\x1b[1;255;85;85tRED\x1b[0;0;0;170t on blue",
            {"ansi/vorantis.ans:1: warning: ESC[1;255;85;85t (PabloDraw's 24-bit colour: ESC[0;R;G;Bt sets the "
             "background, ESC[1;R;G;Bt the text colour) is not a sequence the door knows: its screen, as a DOS-style "
             "terminal, shows it as the text \"←[1;255;85;85t\", while an xterm-style terminal (PuTTY, xterm.js, most "
             "modern terminals) takes it as a sequence and draws no text for it (2 such sequences, the first here)"}},
        // The colour codes take no cells on an xterm-style terminal: its screen holds the 24 rows.
        ArtCase{"PabloDraw_colour_before_full_rows",
                kNotice,
                "\x1b[0;0;0;170t" + rows(24, 80),
                1,
                std::string(80, 'M'),
                {"ansi/vorantis.ans:1: warning: ESC[0;0;0;170t (PabloDraw's 24-bit colour: ESC[0;R;G;Bt sets the "
                 "background, ESC[1;R;G;Bt the text colour) is not a sequence the door knows: its screen, as a "
                 "DOS-style terminal, shows it as the text \"←[0;0;0;170t\", while an xterm-style terminal (PuTTY, "
                 "xterm.js, most modern terminals) takes it as a sequence and draws no text for it",
                 "ansi/vorantis.ans:2: warning: line 2 reaches column 80 and a line end follows (so do 22 more): the "
                 "door's screen, as a DOS-style terminal, moves to the next row as soon as column 80 is drawn, so the "
                 "line end leaves an empty row after each, where an xterm-style terminal (PuTTY, xterm, most modern "
                 "terminals; not the door's web page, which wraps as the door does) holds the cursor at column 80 and "
                 "leaves none; the door's screen so runs past row 25 and scrolls up 24 rows (an xterm-style one not at "
                 "all): only lines 13-24 remain on it, and the overlay at row 17 lands on other art than drawn for "
                 "(leave out the line end after a row that reaches column 80)"}},
        // A tab stops one column short of where a caller's terminal puts it.
        ArtCase{"tabs",
                kNotice,
                "\x1b[2J\x1b[H\tONE\tTWO\r\n",
                1,
                "       ONE     TWO",
                {"ansi/vorantis.ans:1: warning: a tab here takes the door's screen to column 8 (its tabs stop at "
                 "columns 8, 16, ... 72, and from there go on to the next row), where a caller's terminal (PuTTY, xterm, "
                 "xterm.js, the door's web page) stops at column 9 (at 9, 17, ... 73 and 80) (2 such tabs, the first "
                 "here), so what follows is drawn in other places on the two (write blanks instead of tabs)"}},
        // Mode switches art tools put first are drawn as text, then cleared away by the ESC[2J;
        // only one after the clear stays on the door's screen.
        ArtCase{"sequences_the_clear_wipes",
                kNotice,
                "\x1b[?7h\x1b[?33h\x1b[2J\x1b[H\x1b[=7hHELLO\r\n",
                1,
                "\x1b[=7hHELLO",
                {"ansi/vorantis.ans:1: warning: ESC[=7h is not a sequence the door knows: its screen, as a DOS-style "
                 "terminal, shows it as the text \"←[=7h\", while an xterm-style terminal (PuTTY, xterm.js, most "
                 "modern terminals) takes it as a sequence and draws no text for it"}},
        ArtCase{"aixterm_bright_colours",
                kNotice,
                "\x1b[91mbright\x1b[0m \x1b[101mback\x1b[0m\r\n",
                1,
                "bright \x1b[101mback",
                {"ansi/vorantis.ans:1: warning: ESC[101m (aixterm's bright backgrounds, ESC[100-107m) is not a "
                 "sequence the door knows: its screen, as a DOS-style terminal, shows it as the text \"←[101m\", while "
                 "an xterm-style terminal (PuTTY, xterm.js, most modern terminals) shows a bright background",
                 "ansi/vorantis.ans:1: warning: ESC[91m (aixterm's bright colours, ESC[90-97m) is a colour the door "
                 "ignores: on its screen, as on a DOS-style terminal, the text after it keeps the colour it had, while "
                 "an xterm-style terminal (PuTTY, xterm.js, most modern terminals) shows it bright (ESC[1;3Nm is "
                 "bright text on both)"},
                [] { EXPECT_EQ(consoleScreen().at(1, 1).attribute, 7); }},  // not bright red
        ArtCase{
            "iCE_colours",
            kNotice,
            "\x1b[5;44m bright blue \x1b[0m\r\n" + sauce(1),
            1,
            " bright blue",
            {"ansi/vorantis.ans:1: warning: SAUCE asks for iCE colours (blink meant as a bright background), and blink "
             "is used here: the door has no iCE colours, so its screen shows blinking text on the dark colours instead",
             "ansi/vorantis.ans:2: note: a 0x1A ends the screen here: the SAUCE record after it is never shown"},
            [] { EXPECT_EQ(consoleScreen().at(1, 1).attribute, 0x97); }},  // blinking, on dark blue
        ArtCase{"iCE_flag_without_blink",
                kNotice,
                "\x1b[44m blue \x1b[0m\r\n" + sauce(1),
                1,
                " blue",
                {"ansi/vorantis.ans:2: note: a 0x1A ends the screen here: the SAUCE record after it is never shown"}},
        ArtCase{"SAUCE_without_its_0x1A",
                kNotice,
                "ART\r\n" + sauce(0, true),
                2,
                "SAUCE00Night sky" + std::string(26, ' ') + std::string(38, '\0'),
                {"ansi/vorantis.ans:2: warning: the SAUCE record at the end of the file has no 0x1A before it, so the "
                 "door draws its 128 bytes as text after the art: \"SAUCE00Night sky\" and binary fields (put a 0x1A "
                 "before the record)"}},
        ArtCase{"a_logo_that_places_nothing",
                "ansi/logo.a1",
                "LOGO\r\n",
                1,
                "",
                {"ansi/logo.a1:1: warning: the screen draws here before it places the cursor: the door's screen and "
                 "every caller's draws it from wherever the cursor is when the door starts (a caller's: where the "
                 "door's start-up texts leave it, after a line end and \"detecting ansi... found.\" when the ANSI check "
                 "is on) (start the screen with ESC[2J ESC[H)"},
                [] { EXPECT_NE(DoorFixture::screenText().find("LOGO"), std::string::npos); }},
        ArtCase{"a_clear_that_xterm_does_not_home",
                kNotice,
                "TOP\r\n\x1b[2JBELOW\r\n",
                1,
                "BELOW",
                {"ansi/vorantis.ans:2: warning: ESC[2J comes before this with no cursor placement after it: the door's "
                 "screen, as a DOS-style terminal, puts the cursor at the top left on ESC[2J, where an xterm-style "
                 "terminal (PuTTY, xterm, most modern terminals; not the door's web page, which homes it as the door "
                 "does) clears the screen and leaves the cursor where it was, so the screen is drawn from there (put "
                 "ESC[H after ESC[2J)"}},
        ArtCase{"prompt_cut_inside_a_sequence",
                kPrompts,
                "2\r\nab " + colourful("Press any key to enter the board now!!") +
                    "\x1b[K\r\n\x1b[0;36mshort line\x1b[K\r\n",
                23,
                "\x1b[1;\x1b[0;36mshort line",
                {"ansi/prompt.a1:2: warning: prompt line 1 holds 310 bytes: the door keeps the first 255 and cuts it "
                 "inside the sequence ESC[1;, which it keeps open, so its screen draws it as text at the start of the "
                 "next line, prompt line 2: row 23 shows \"←[1;←[0;36mshort line\" (an xterm-style terminal drops the "
                 "sequence at the cursor placement before that line)"},
                [] {},
                150},
        ArtCase{"prompt_cut_before_its_ESC_K",
                kPrompts,
                "2\r\nTHE FIRST AND MUCH LONGER PROMPT LINE\x1b[K\r\n" + colourful("Press a key") +
                    [] {
                      std::string s;
                      // Padding that draws nothing but brings the line to the limit: 11 glyphs of
                      // 8 bytes are 88, 41 resets of 4 bytes make 252, and "abc" ends at 255, so
                      // exactly the ESC[K is cut off. The 14 visible characters then leave columns
                      // 15-37 of the 37-column first line standing. Another text needs another
                      // number of resets.
                      for (int i = 0; i < 41; ++i) s += "\x1b[0m";
                      return s;
                    }() +
                    "abc\x1b[K\r\n",
                23,
                "Press a keyabcMUCH LONGER PROMPT LINE",
                {"ansi/prompt.a1:3: warning: prompt line 2 holds 258 bytes: the door keeps the first 255 and cuts it "
                 "there, so the ESC[K at its end is lost and it leaves columns 15-37 of the line before it on row 23: "
                 "a caller sees \"Press a keyabcMUCH LONGER PROMPT LINE\" (shorten it: fewer colour changes)"},
                [] {},
                150}),
    [](const ::testing::TestParamInfo<ArtCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Valid UTF-8 by the C library's own decoder, not the check's.
bool validUtf8(const std::string& text) {
  // With no destination mbsrtowcs only counts, and returns -1 at the first invalid sequence. It
  // decodes by the current LC_CTYPE, so the caller must have set a UTF-8 locale. It stops at the
  // first NUL, which is why the test searches for a stray NUL separately.
  std::mbstate_t state{};
  const char* next = text.c_str();
  return std::mbsrtowcs(nullptr, &next, 0, &state) != static_cast<std::size_t>(-1);
}

TEST(ArtTextTest, EveryFindingIsValidUtf8OnOneLine) {
  // validUtf8 means nothing in another locale, so the test stops here when C.UTF-8 is not
  // installed. Only the character type is changed, for the whole process.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  DoorFixture door;
  door.copySampleDoor();
  door.write("fossil.cfg", "COM1 = tty /dev/\xff\xfe\r\n");
  std::string every;
  // Byte 26 is left out because a 0x1A ends the screen, and what follows it in the files would
  // never be looked at.
  for (int byte = 0; byte < 256; ++byte)
    if (byte != 26) every.push_back(static_cast<char>(byte));
  // Every byte in the screens, the overlays, the prompt lines and a config value; names that are
  // no UTF-8; a remnant whose quote holds high CP437.
  for (const char* name : {"ansi/vorantis.ans", "ansi/goodbye.ans", "ansi/pos1.ans", "ansi/logo.a2"})
    door.write(name, every + "\r\n\xdb\xb2\xb1\xb0 \xc9\xcd\xcd\xbb\r\n" + every);
  // The second line is shorter than the first and ends inside an open sequence, so the finding has
  // to quote CP437 glyphs and an ESC at once.
  door.write("ansi/prompt.a2", "2\r\n\xdb\xb2\xb1\xb0 \xc9\xcd\xcd\xbb long line\r\n\xc8\xbc\x1b[1;2\r\n");
  door.write("ansi/logo.a3\xff\xc0", "LOGO\r\n");
  // The bad bytes stand in the third line, where the ANSI check's yes or no belongs.
  door.write("vorantis.cfg", "6\r\n17\r\n\x80\xff\x1b\r\n3\r\n");
  const std::vector<Finding> findings = checkDoor(door.directory());
  // Keeps the loop below from passing on few findings or none.
  ASSERT_GE(findings.size(), 8u);
  bool decoded = false;
  for (const Finding& finding : findings) {
    const std::string line = formatFinding(finding);
    EXPECT_TRUE(validUtf8(line)) << line;
    // The explicit length 4 is needed because the set begins with a NUL: taken as a C string it
    // would be empty and the search would match nothing. The others are LF, CR and ESC, which
    // would break the line or act on the reader's terminal.
    EXPECT_EQ(line.find_first_of(std::string("\x00\x0a\x0d\x1b", 4)), std::string::npos) << line;
    // An escape passed through the escaping again would have its backslash turned into \x5C, so
    // byte FF would come out as \x5CxFF and not \xFF.
    EXPECT_EQ(line.find("\\x5Cx"), std::string::npos) << line;  // escaped once
    // One finding with the quote is enough. The glyphs are the Unicode forms of the CP437 bytes DB
    // B2 B1 B0 and C9 CD CD BB written above, so a quote that was merely escaped would not match.
    decoded = decoded || line.find("\u2588\u2593\u2592\u2591 \u2554\u2550\u2550\u2557") != std::string::npos;
  }
  EXPECT_TRUE(decoded);  // the remnant's quote, in the glyphs the caller sees
}

}  // namespace
