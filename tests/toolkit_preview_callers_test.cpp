// The preview's screens of each kind of caller, on small art files written the way art tools
// write them: the door's screen held to a local run of the door itself, cell for cell; the
// xterm-style screens (25 and 24 rows) held to what is expected of such a terminal, and to pyte,
// another terminal emulator, on the very text the preview's terminals were given.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "display/console.h"
#include "display/cp437.h"
#include "support/door_fixture.h"
#include "support/shell.h"
#include "support/temp_dir.h"
#include "toolkit/preview.h"

namespace {

constexpr std::uint64_t kMs = 1000;

// A cell of a screen: its glyph byte and attribute.
struct Cell {
  std::uint8_t ch = 0, attribute = 0;
};
Cell at(const ScreenDump& dump, int column, int row) {
  const std::size_t i = static_cast<std::size_t>((row - 1) * 80 + column - 1) * 2;
  return {dump[i], dump[i + 1]};
}
Cell at(const CallerScreen& screen, int column, int row) {
  const std::size_t i = static_cast<std::size_t>((row - 1) * 80 + column - 1) * 2;
  return {screen.cells[i], screen.cells[i + 1]};
}
// Columns `from`-`to` of a row as text, glyph bytes as they are.
template <typename Screen>
std::string text(const Screen& screen, int row, int from = 1, int to = 80) {
  std::string out;
  for (int column = from; column <= to; ++column) out += static_cast<char>(at(screen, column, row).ch);
  const std::size_t end = out.find_last_not_of(' ');
  return end == std::string::npos ? "" : out.substr(0, end + 1);
}

// The door's own screen while theme 1's only prompt line shows on its second turn (a local turn
// lasts 100 ms), as the preview's picture shows it.
ScreenDump doorShows(DoorFixture& run) {
  ScreenDump seen{};
  run.fakeOs.at(150 * kMs, [&seen] {
    seen = dumpConsole();
    pressKey(' ');
  });
  run.pressAt(2000 * kMs, 13);
  EXPECT_EQ(run.run(), ExitCode::LogOn);
  return seen;
}

// pyte's screen of `rows` rows on `text` (UTF-8), as a CallerScreen: its colours taken the same
// way (names and 24-bit colours to the nearest of the 16, bold brightens a dark foreground,
// reverse exchanges). pyte has no bright colour of its own, so SGR 90-97 and 100-107 come back dark.
CallerScreen pyteScreen(const std::string& text, int rows) {
  TempDir dir;
  dir.write("in.txt", text);
  dir.write("screen.py", R"(import sys, pyte
names = {"black": 0, "blue": 1, "green": 2, "cyan": 3, "red": 4, "magenta": 5, "brown": 6, "white": 7}
vga = [(0,0,0),(0,0,170),(0,170,0),(0,170,170),(170,0,0),(170,0,170),(170,85,0),(170,170,170),
       (85,85,85),(85,85,255),(85,255,85),(85,255,255),(255,85,85),(255,85,255),(255,255,85),(255,255,255)]
def colour(value, default):
    if value == "default": return default
    if value in names: return names[value]
    rgb = tuple(int(value[i:i + 2], 16) for i in (0, 2, 4))
    return min(range(16), key=lambda i: sum((a - b) ** 2 for a, b in zip(rgb, vga[i])))
rows = int(sys.argv[1])
screen = pyte.Screen(80, rows)
stream = pyte.Stream(screen)
# pyte 0.8 stops drawing at a control byte it does not act on, where a terminal ignores the byte.
acted = "\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x1b"
text = open(sys.argv[2], encoding="utf-8", newline="").read()
stream.feed("".join(c for c in text if c >= " " or c in acted))
for y in range(rows):
    line = screen.buffer[y]
    out = []
    for x in range(80):
        c = line[x]
        fg, bg = colour(c.fg, 7), colour(c.bg, 0)
        if c.bold and fg < 8: fg += 8
        if c.reverse: fg, bg = bg, fg
        out.append("%x/%d/%d" % (ord(c.data[0]) if c.data else 32, fg, bg))
    print(" ".join(out))
)");
  const std::string printed = shellOutput("/usr/bin/python3 " + shellQuoted(dir.prefix() + "screen.py") + " " +
                                          std::to_string(rows) + " " + shellQuoted(dir.prefix() + "in.txt"));
  CallerScreen screen;
  screen.rows = rows;
  std::istringstream lines(printed);
  std::size_t i = 0;
  for (std::string word; lines >> word && i < screen.size(); i += 2) {
    unsigned code = 0;
    int fg = 0, bg = 0;
    if (std::sscanf(word.c_str(), "%x/%d/%d", &code, &fg, &bg) != 3) break;
    screen.cells[i] = code == 0 ? ' ' : unicodeToCp437(code).value_or('?');
    screen.cells[i + 1] = static_cast<std::uint8_t>(fg | bg << 4);
  }
  EXPECT_EQ(i, screen.size()) << "pyte printed:\n" << printed;
  return screen;
}

// Cell for cell; with `darkOnly`, colours are held to pyte's without their bright bit.
void expectSameCells(const CallerScreen& ours, const CallerScreen& pyte, bool darkOnly) {
  ASSERT_EQ(ours.rows, pyte.rows);
  int wrong = 0;
  for (int row = 1; row <= ours.rows && wrong < 5; ++row) {
    for (int column = 1; column <= 80 && wrong < 5; ++column) {
      const Cell a = at(ours, column, row), b = at(pyte, column, row);
      const std::uint8_t mask = darkOnly ? 0x77 : 0xFF;
      if (a.ch != b.ch || (a.attribute & mask) != (b.attribute & mask)) {
        ++wrong;
        ADD_FAILURE() << "column " << column << ", row " << row << ": ours " << int(a.ch) << " in " << int(a.attribute)
                      << ", pyte's " << int(b.ch) << " in " << int(b.attribute);
      }
    }
  }
}

struct ArtCase {
  const char* name;
  std::string logo;
  std::string fossil;  // fossil.cfg; empty: none
  bool darkOnly;       // the art uses bright colours pyte cannot tell apart
  std::function<void(const PreviewScreen&)> expect;
};

// The 80th cell of a row, then CR LF, as nearly every full-width screen is saved.
const std::string kFullRow = "\x1b[2J" + std::string(80, 'A') + "\r\nB\r\n";
// A SAUCE record whose flags ask for iCE colours, after its 0x1A.
std::string withIceSauce(std::string art) {
  std::string record = "SAUCE00" + std::string(87, ' ');
  record += std::string{'\x01', '\x01'};  // character data, ANSI
  record += std::string{'\x50', '\x00', '\x19', '\x00'};  // 80 columns, 25 rows
  record += std::string(4, '\0');
  record += std::string{'\0', '\x01'};  // no comments; flags: iCE colours
  record += std::string(22, '\0');
  return art + '\x1a' + record;
}

void PrintTo(const ArtCase& art, std::ostream* out) { *out << art.name; }

// The text as a C string literal would show it, for a failure's message.
std::string visible(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    out += byte < 0x20 || byte == 0x7F ? hex : std::string(1, c);
  }
  return out;
}

class CallerScreensTest : public ::testing::TestWithParam<ArtCase> {};

TEST_P(CallerScreensTest, EachCallerSeesWhatItsTerminalDraws) {
  const ArtCase& art = GetParam();
  DoorFixture door;
  door.writeMinimalDoor();
  door.write("ansi/logo.a1", art.logo);
  if (!art.fossil.empty()) door.write("fossil.cfg", art.fossil);

  const std::vector<PreviewScreen> screens = drawPreview(door.directory(), true);
  ASSERT_FALSE(screens.empty());
  const PreviewScreen& picture = screens.front();
  ASSERT_EQ(picture.name, "theme-1-prompt-1");
  ASSERT_EQ(picture.failure, "");
  ASSERT_TRUE(picture.callers);

  const ScreenDump seen = doorShows(door);
  for (int cell = 0; cell < 2000; ++cell) {
    ASSERT_EQ(picture.dump[2 * cell], seen[2 * cell]) << "column " << cell % 80 + 1 << ", row " << cell / 80 + 1;
    ASSERT_EQ(picture.dump[2 * cell + 1], seen[2 * cell + 1]) << "column " << cell % 80 + 1 << ", row " << cell / 80 + 1;
  }
  SCOPED_TRACE("the terminals were given \"" + visible(picture.callerText) + "\"");
  {
    SCOPED_TRACE("25 rows");
    expectSameCells(picture.xterm, pyteScreen(picture.callerText, 25), art.darkOnly);
  }
  {
    SCOPED_TRACE("24 rows");
    expectSameCells(picture.xterm24, pyteScreen(picture.callerText, 24), art.darkOnly);
  }
  art.expect(picture);
}

INSTANTIATE_TEST_SUITE_P(
    Art, CallerScreensTest,
    ::testing::Values(
        // The door wraps at once: the CR LF after the 80th cell leaves an empty row. An
        // xterm-style terminal holds the cursor at column 80, so B follows on row 2.
        ArtCase{"column_80_then_crlf", kFullRow, "", false,
                [](const PreviewScreen& s) {
                  EXPECT_EQ(text(s.dump, 2), "");
                  EXPECT_EQ(text(s.dump, 3), "B");
                  EXPECT_EQ(text(s.xterm, 1), std::string(80, 'A'));
                  EXPECT_EQ(text(s.xterm, 2), "B");
                  EXPECT_EQ(differingCallers(s), std::vector<ScreenKind>{ScreenKind::Xterm});
                }},
        // The same row left to wrap, as the artist meant: every caller sees the same.
        ArtCase{"column_80_wrapping", "\x1b[2J" + std::string(80, 'A') + "B\r\n", "", false,
                [](const PreviewScreen& s) {
                  EXPECT_EQ(text(s.dump, 2), "B");
                  EXPECT_EQ(text(s.xterm, 2), "B");
                  EXPECT_EQ(differingCallers(s), std::vector<ScreenKind>{});
                }},
        // The 80th cell of row 25: the door scrolls, and the first row is lost; an xterm-style
        // terminal of 25 rows does not. One of 24 rows has no row 25: the cell lands on row 24.
        ArtCase{"last_cell_of_row_25", "\x1b[2JTOP\x1b[25;80HZ", "", false,
                [](const PreviewScreen& s) {
                  EXPECT_EQ(text(s.dump, 1), "");
                  EXPECT_EQ(at(s.dump, 80, 24).ch, 'Z');
                  EXPECT_EQ(text(s.xterm, 1), "TOP");
                  EXPECT_EQ(at(s.xterm, 80, 25).ch, 'Z');
                  EXPECT_EQ(text(s.xterm24, 1), "TOP");
                  EXPECT_EQ(at(s.xterm24, 80, 24).ch, 'Z');
                  EXPECT_EQ(differingCallers(s), (std::vector<ScreenKind>{ScreenKind::Xterm, ScreenKind::Xterm24}));
                }},
        // PabloDraw's 24-bit colour: the door draws the sequence as text, a terminal ignores it.
        ArtCase{"pablodraw_24_bit", "\x1b[2J\x1b[1;255;85;85tRED\r\n", "", false,
                [](const PreviewScreen& s) {
                  EXPECT_EQ(text(s.dump, 1), "\x1b[1;255;85;85tRED");
                  EXPECT_EQ(text(s.xterm, 1), "RED");
                  EXPECT_EQ(at(s.xterm, 1, 1).attribute, 0x07);
                }},
        // aixterm's bright colours: bright red on bright red for a terminal.
        ArtCase{"aixterm_bright", "\x1b[2J\x1b[91mX\x1b[101mY\x1b[0m\r\n", "", true,
                [](const PreviewScreen& s) {
                  EXPECT_NE(text(s.dump, 1).find("\x1b[101mY"), std::string::npos) << text(s.dump, 1);
                  EXPECT_EQ(text(s.xterm, 1), "XY");
                  EXPECT_EQ(at(s.xterm, 1, 1).attribute, 0x0C);
                  EXPECT_EQ(at(s.xterm, 2, 1).attribute, 0xCC);
                }},
        // iCE art: the door blinks on a dark background (the picture keeps the door's truth); a
        // terminal keeps blink to itself and shows the dark background too. The record is not drawn.
        ArtCase{"ice_colours", withIceSauce("\x1b[2J\x1b[5;41mX\x1b[0m\r\n"), "", false,
                [](const PreviewScreen& s) {
                  EXPECT_EQ(at(s.dump, 1, 1).attribute, 0xC7);
                  EXPECT_EQ(at(s.xterm, 1, 1).attribute, 0x47);
                  EXPECT_EQ(text(s.xterm, 2), "");
                }},
        // A telnet line doubles 0xFF, and the caller's client makes one of it again; on a CP437
        // line a terminal ignores the control bytes a DOS screen draws as glyphs (the arrow 0x10).
        ArtCase{"telnet_cp437", "\x1b[2J\xff\xdb\x10>\r\n", "COM1 = stdio telnet cp437\r\n", false,
                [](const PreviewScreen& s) {
                  EXPECT_EQ(text(s.dump, 1), "\xff\xdb\x10>");
                  EXPECT_EQ(text(s.xterm, 1), "\xff\xdb>");
                }},
        // A UTF-8 line sends every glyph as its character, the arrow included.
        ArtCase{"telnet_utf8", "\x1b[2J\xff\xdb\x10>\r\n", "COM1 = stdio telnet utf8\r\n", false,
                [](const PreviewScreen& s) {
                  EXPECT_EQ(text(s.xterm, 1), "\xff\xdb\x10>");
                  EXPECT_EQ(differingCallers(s), std::vector<ScreenKind>{});
                }},
        // No encoding named: drawn as the door serves a telnet client that names itself xterm.
        ArtCase{"telnet_by_terminal_name", "\x1b[2J\xff\xdb\x10>\r\n", "COM1 = stdio telnet\r\n", false,
                [](const PreviewScreen& s) { EXPECT_EQ(text(s.xterm, 1), "\xff\xdb\x10>"); }}),
    [](const ::testing::TestParamInfo<ArtCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A screen read again after more text (a row rewritten, a scroll, an erase) is the screen of a
// terminal given the whole text at once.
TEST(CallerTerminalTest, AScreenReadAgainHoldsEverythingWrittenSince) {
  const std::vector<std::string> parts{"\x1b[2J\x1b[1;44mTOP\r\nSECOND", "\x1b[23;1Hprompt one",
                                       "\x1b[23;1Hshort\x1b[25;1H\r\n\r\nscrolled", "\x1b[1;1H\x1b[2Kcleared",
                                       "\x1b[24;80HZ"};
  for (const int rows : {25, 24}) {
    CallerTerminal bit(rows), whole(rows);
    std::string text;
    for (const std::string& part : parts) {
      bit.write(part);
      text += part;
      whole.reset();
      whole.write(text);
      EXPECT_EQ(bit.screen(), whole.screen()) << rows << " rows, after \"" << part.substr(1) << "\"";
    }
    bit.reset();
    EXPECT_EQ(bit.screen(), CallerTerminal(rows).screen());
  }
}

}  // namespace

namespace {

// ESC[s and ESC[u save and restore the cursor, as xterm, xterm.js and PuTTY take them (libvterm
// alone reads ESC[s as margins), however the writes cut them.
TEST(CallerTerminalTest, SaveAndRestoreTheCursorAsXtermStyleTerminalsDo) {
  const std::string art = "\x1b[2J\x1b[5;5H\x1b[sA\x1b[10;10HB\x1b[uC\x1b[3;1H\x1b[sD\x1b[u\x1b[uE";
  for (std::size_t cut = 0; cut <= art.size(); ++cut) {
    CallerTerminal terminal(25);
    terminal.write(art.substr(0, cut));
    terminal.write(art.substr(cut));
    const CallerScreen screen = terminal.screen();
    EXPECT_EQ(at(screen, 5, 5).ch, 'C') << "cut at " << cut;  // back where it was saved, over the A
    EXPECT_EQ(at(screen, 10, 10).ch, 'B') << "cut at " << cut;
    EXPECT_EQ(at(screen, 1, 3).ch, 'E') << "cut at " << cut;  // a second restore lands there again
  }
}

}  // namespace
