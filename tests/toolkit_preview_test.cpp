// vorantis-preview on a copy of the sample door: the pictures it writes, decoded here and held
// against the screen that ansi-render draws from the same bytes; the contact sheet in a real
// browser; the screens as text.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/shell.h"
#include "support/temp_dir.h"
#include "toolkit/contact_sheet.h"
#include "toolkit/png_picture.h"

namespace {

// The 16 colours of the VGA text palette.
constexpr std::array<std::array<int, 3>, 16> kPalette{{{0, 0, 0},
                                                       {0, 0, 170},
                                                       {0, 170, 0},
                                                       {0, 170, 170},
                                                       {170, 0, 0},
                                                       {170, 0, 170},
                                                       {170, 85, 0},
                                                       {170, 170, 170},
                                                       {85, 85, 85},
                                                       {85, 85, 255},
                                                       {85, 255, 85},
                                                       {85, 255, 255},
                                                       {255, 85, 85},
                                                       {255, 85, 255},
                                                       {255, 255, 85},
                                                       {255, 255, 255}}};

// Pixels lie row by row from the top left, three bytes each. A size of 0 by 0 marks a picture that
// could not be read, so a test checks the size before it asks for a pixel.
struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  std::array<int, 3> at(int x, int y) const {
    // There is no range check. In a picture 640 wide, x 3 and y 8 give (8 * 640 + 3) * 3 = 15369,
    // the red byte of that pixel.
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Decodes with libpng's simplified API. Width and height are set last, so a failure at either step
// leaves them 0 and the caller's size assertion reports it.
Picture readPng(const std::string& path) {
  png_image image{};
  // libpng refuses the image structure unless the version is filled in before the first call.
  image.version = PNG_IMAGE_VERSION;
  Picture picture;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  // The format has to be set between the two read calls: libpng converts whatever the file holds
  // to it, and PNG_IMAGE_SIZE below is computed from it.
  image.format = PNG_FORMAT_RGB;
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for rows packed without padding, which the index in Picture::at relies
  // on.
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  return picture;
}

// The two lines of an overlay, without their CR LF.
std::vector<std::string> lineSplit(const std::string& text) {
  // Prompt files are split here too. "3\r\na\r\nb\r\n" gives "3", "a", "b", so index 0 is the
  // count line and at(k) is prompt line k. Text after the last CR LF is dropped.
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    out.push_back(text.substr(start, end - start));
  return out;
}

// Gives the exit status of the shell's command, or -1 when the shell did not exit normally, a
// value that no expected status equals.
int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each test gets its own copy of the sample door, so it may delete or replace door files without
// touching the source tree or another test.
class PreviewTest : public ::testing::Test {
 protected:
  PreviewTest() {
    const std::filesystem::path sample = std::filesystem::path(VORANTIS_SOURCE_DIR) / "door";
    std::filesystem::copy(sample, door.path() / "door", std::filesystem::copy_options::recursive);
  }
  // The path is joined by plain concatenation and must name the same place as the "door/" that
  // sample() reads from.
  std::string doorDir() const { return door.prefix() + "door"; }
  // The directory is not made here: that is left to the program. The captured stdout and stderr
  // lie beside it, not in it, so a listing of it shows just what the program wrote.
  std::string outDir() const { return out.prefix() + "out"; }
  std::string sample(const std::string& name) const { return door.read("door/" + name); }
  // The arguments go to the shell as they are, so callers quote their paths themselves. Each call
  // overwrites the captured stdout and stderr, which therefore belong to the latest run.
  int preview(const std::string& arguments) {
    return run(std::string("'") + VORANTIS_DOOR_DIR + "/vorantis-preview' " + shellQuoted(doorDir()) + " " + arguments +
               " >" + shellQuoted(out.prefix() + "stdout") + " 2>" + shellQuoted(out.prefix() + "stderr"));
  }
  // ansi-render's screen of these bytes, fed from its reset state: the independent drawing.
  std::string rendered(const std::string& bytes) {
    out.write("screen.ans", bytes);
    return shellOutput(std::string("'") + VORANTIS_TOOLS_DIR + "/ansi-render' --bin " +
                       shellQuoted(out.prefix() + "screen.ans"));
  }
  // Every cell of the picture shows only its own two colours: the background alone for a blank,
  // the foreground alone for a full block.
  void expectCells(const Picture& picture, const std::string& dump, const std::string& name) {
    // 80 columns by 25 rows at two bytes a cell make 4000. A failed ASSERT leaves this helper but
    // not the test that called it, so the later pictures are still compared.
    ASSERT_EQ(dump.size(), 4000u);
    ASSERT_EQ(picture.width, 640) << name;
    ASSERT_EQ(picture.height, 400) << name;
    // Reporting stops at five wrong cells, since a picture that is wrong throughout would
    // otherwise give 2000 messages.
    int wrong = 0;
    for (int cell = 0; cell < 2000 && wrong < 5; ++cell) {
      const auto ch = static_cast<unsigned char>(dump[2 * cell]);
      const auto attribute = static_cast<unsigned char>(dump[2 * cell + 1]);
      // The low four bits pick the foreground. 0x94 gives 4, red.
      const auto foreground = kPalette[attribute & 0x0F];
      // Bits 4 to 6 pick the background and the mask drops bit 7, the blink bit: 0x94 shifts to 9,
      // and 9 & 7 is 1, blue.
      const auto background = kPalette[(attribute >> 4) & 0x07];
      int foregroundPixels = 0, backgroundPixels = 0;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
          // Each cell is 8 pixels wide and 16 high. Cell 1446 is column 6, row 18 counted from 0,
          // so its pixels start at x 48, y 288.
          const auto colour = picture.at((cell % 80) * 8 + x, (cell / 80) * 16 + y);
          if (colour == background) ++backgroundPixels;
          // When both colours are the same, a pixel counts as background alone; counting it twice
          // would bring the sum to 256.
          if (colour == foreground && foreground != background) ++foregroundPixels;
        }
      // A cell has 8 * 16 = 128 pixels, so a smaller sum means that a third colour is present. A
      // full block in two equal colours has no foreground count, hence the last exception.
      const bool right = foregroundPixels + backgroundPixels == 128 && (ch != ' ' || backgroundPixels == 128) &&
                         (ch != 0xDB || foregroundPixels == 128 || foreground == background);
      if (!right) {
        ++wrong;
        ADD_FAILURE() << name << ": cell " << cell % 80 + 1 << "," << cell / 80 + 1 << " (" << int(ch) << " in "
                      << int(attribute) << ")";
      }
    }
  }

  // Two separate directories, because the program refuses an output directory that lies inside the
  // door.
  TempDir door, out;
};

TEST_F(PreviewTest, WritesEveryScreenAsTheConsoleDrewIt) {
  ASSERT_EQ(preview("--out " + shellQuoted(outDir())), 0) << out.read("stderr");
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(outDir())) names.insert(entry.path().filename());
  std::set<std::string> expected{"choice-logon.png", "choice-logoff.png", "goodbye.png", "noansi.png", "index.html"};
  // Together with the four pictures named above, the 18 and 6 prompts make the 28 screens that the
  // other tests count.
  for (int k = 1; k <= 18; ++k) expected.insert("theme-1-prompt-" + std::to_string(k) + ".png");
  for (int k = 1; k <= 6; ++k) expected.insert("theme-2-prompt-" + std::to_string(k) + ".png");
  EXPECT_EQ(names, expected);

  const auto prompts = lineSplit(sample("ansi/prompt.a2"));
  const std::string theme2 = sample("ansi/logo.a2") + "\x1b[23;1H" + prompts.at(3);
  expectCells(readPng(outDir() + "/theme-2-prompt-3.png"), rendered(theme2), "theme-2-prompt-3");

  const auto pos2 = lineSplit(sample("ansi/pos2.ans"));
  // The bytes follow the order a caller sees: logo, first prompt line, notice from the top left,
  // then the two overlay lines. The overlay's place, rows 17 and 18 from column 6, is written out
  // by hand and must match the sample's configuration.
  const std::string logOff = sample("ansi/logo.a1") + "\x1b[23;1H" + lineSplit(sample("ansi/prompt.a1")).at(1) +
                             "\x1b[1;1H" + sample("ansi/vorantis.ans") + "\x1b[17;6H" + pos2.at(0) + "\x1b[18;6H" +
                             pos2.at(1);
  const std::string logOffDump = rendered(logOff);
  expectCells(readPng(outDir() + "/choice-logoff.png"), logOffDump, "choice-logoff");
  // The selected line is white on red under the arrow.
  const std::size_t arrow = (17 * 80 + 6) * 2;
  // The offset is (17 * 80 + 6) * 2 = 2732, which is column 7 of row 18 counted from 1. 0xAF is
  // the right-pointing double angle mark in code page 437.
  EXPECT_EQ(static_cast<unsigned char>(logOffDump[arrow]), 0xAF);
  EXPECT_EQ(static_cast<unsigned char>(logOffDump[arrow + 1]), 0x4F);
  // The goodbye bytes continue the same stream, so they start from the cursor, colours and screen
  // that the log-off choice left.
  expectCells(readPng(outDir() + "/goodbye.png"), rendered(logOff + sample("ansi/goodbye.ans")), "goodbye");
}

TEST_F(PreviewTest, TheContactSheetLoadsEveryPictureInABrowser) {
  // A missing browser fails the test instead of skipping it, so the check cannot drop out
  // unnoticed.
  ASSERT_TRUE(installed("chromium")) << "scripts/install-deps installs chromium";
  ASSERT_EQ(preview("--out " + shellQuoted(outDir())), 0) << out.read("stderr");
  // Loads the sheet and returns just the opening body tag, where the page's script records its
  // counts. The virtual time budget gives the pictures time to load before the DOM is dumped, and
  // timeout ends a browser that hangs.
  auto loaded = [&] {
    const std::string page = shellOutput(
        "HOME=" + shellQuoted(out.prefix()) +
        " timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking"
        " --disable-component-update --user-data-dir=" +
        shellQuoted(out.prefix() + "browser") + " --virtual-time-budget=10000 --dump-dom " +
        shellQuoted("file://" + outDir() + "/index.html") + " 2>/dev/null");
    // Without a body tag the whole page is returned, so the failed comparison shows what the
    // browser gave.
    const std::size_t body = page.find("<body");
    return body == std::string::npos ? page : page.substr(body, page.find('>', body) - body + 1);
  };
  EXPECT_EQ(loaded(), "<body data-images-loaded=\"28\" data-images-broken=\"0\">");
  // The second load shows that the counts follow the real pictures: with one file gone, 28 and 0
  // become 27 and 1.
  std::filesystem::remove(outDir() + "/theme-2-prompt-6.png");
  EXPECT_EQ(loaded(), "<body data-images-loaded=\"27\" data-images-broken=\"1\">");
}

TEST_F(PreviewTest, AScreenTheDoorCannotDrawIsNamedAndTheRestAreDrawn) {
  // Two screens need this file: the log-off choice, and the goodbye that is played on top of it.
  std::filesystem::remove(doorDir() + "/ansi/pos2.ans");
  // Status 1 reports the two failures, though the other screens and the sheet are still written.
  EXPECT_EQ(preview("--out " + shellQuoted(outDir())), 1);
  EXPECT_EQ(out.read("stderr"),
            "vorantis-preview: choice-logoff: not drawn: the door ends with status 10\n"
            "vorantis-preview: goodbye: not drawn: the door ends with status 10\n");
  EXPECT_TRUE(std::filesystem::exists(outDir() + "/choice-logon.png"));
  EXPECT_FALSE(std::filesystem::exists(outDir() + "/goodbye.png"));
  const std::string sheet = out.read("out/index.html");
  // The sheet carries the check's finding, so a reader learns there why the two pictures are
  // absent.
  EXPECT_NE(sheet.find("ansi/pos2.ans: error: missing: a run in which the caller toggles the choice, but not that of a "
                       "remote caller without ANSI, ends with status 10"),
            std::string::npos);
}

TEST_F(PreviewTest, PrintsTheScreensAsColouredText) {
  ASSERT_EQ(preview("--text"), 0) << out.read("stderr");
  const std::string text = out.read("stdout");
  std::size_t screens = 0;
  // The first heading opens the output with no newline before it. Later ones must follow a
  // newline, so "== " in the middle of a drawn row is not counted.
  for (std::size_t at = text.find("== "); at != std::string::npos; at = text.find("\n== ", at + 1)) ++screens;
  EXPECT_EQ(screens, 28u);
  EXPECT_NE(text.find("== choice-logoff: the notice, log off selected (ansi/vorantis.ans, ansi/pos2.ans)\n"),
            std::string::npos);
  EXPECT_NE(text.find("\x1b[0;97;41m \u00bb LOG OFF  \u00ab "), std::string::npos);  // white on red, as drawn
  EXPECT_NE(text.find("This board draws its screens with ANSI colour graphics"), std::string::npos);  // noansi.asc
}

// A DOS screen shows the blink bit as blinking, never as a bright background: a blinking red
// letter on black keeps its black cell.
TEST(PngPictureTest, ABlinkingCellOnBlackStaysBlack) {
  TempDir dir;
  ScreenDump dump;
  // Fills the screen with light grey blanks on black; the dump alternates character and attribute.
  for (std::size_t i = 0; i < dump.size(); i += 2) {
    dump[i] = ' ';
    dump[i + 1] = 0x07;
  }
  dump[1] = 0x84;  // a blank, blinking red on black
  dump[2] = 0xDB;
  dump[3] = 0x94;  // a full block, blinking red on blue
  std::string error;
  ASSERT_TRUE(writePngPicture(dump, dir.prefix() + "blink.png", error)) << error;
  const Picture picture = readPng(dir.prefix() + "blink.png");
  ASSERT_EQ(picture.width, 640);
  // Pixel 3 lies in the first cell. Were the blink bit taken as a bright background, 0x84 would
  // give colour 8, dark grey, instead of black.
  EXPECT_EQ(picture.at(3, 8), kPalette[0]);
  // x 11 lies in the second cell, whose full block shows the foreground alone: red, colour 4, and
  // not the blue behind it.
  EXPECT_EQ(picture.at(8 + 3, 8), kPalette[4]);
}

TEST_F(PreviewTest, OutputNeverGoesThroughALinkNorIntoTheDoor) {
  // A planted link in OUTDIR is replaced, and the file it names is left alone.
  out.write("victim", "precious");
  // The directory is made ahead of the run so that the link and the FIFO can wait under names the
  // program is about to write.
  std::filesystem::create_directories(outDir());
  std::filesystem::create_symlink(out.prefix() + "victim", outDir() + "/goodbye.png");
  ASSERT_EQ(::mkfifo((outDir() + "/index.html").c_str(), 0600), 0);  // never opened, so no hang
  ASSERT_EQ(preview("--out " + shellQuoted(outDir())), 0) << out.read("stderr");
  EXPECT_EQ(out.read("victim"), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(outDir() + "/goodbye.png"));
  // The width shows that a real picture replaced the link, not just that the link is gone.
  EXPECT_EQ(readPng(outDir() + "/goodbye.png").width, 640);
  EXPECT_TRUE(std::filesystem::is_regular_file(outDir() + "/index.html"));

  // OUTDIR itself a link: refused before anything is drawn.
  std::filesystem::create_symlink(out.prefix() + "elsewhere", out.prefix() + "link");
  EXPECT_EQ(preview("--out " + shellQuoted(out.prefix() + "link")), 1);
  EXPECT_NE(out.read("stderr").find("is a symbolic link"), std::string::npos) << out.read("stderr");
  // The link's target did not exist, so finding it now would mean that the program had created it
  // through the link.
  EXPECT_FALSE(std::filesystem::exists(out.prefix() + "elsewhere"));

  // One that cannot be made says why.
  EXPECT_EQ(preview("--out " + shellQuoted(out.prefix() + "victim/pictures")), 1);
  // "victim" is a regular file, so nothing can be made beneath it and the system's reason is
  // passed on.
  EXPECT_EQ(out.read("stderr"),
            "vorantis-preview: cannot write in " + out.prefix() + "victim/pictures: Not a directory\n");

  // Inside the door directory: refused, nothing written there.
  EXPECT_EQ(preview("--out " + shellQuoted(doorDir() + "/ansi/../preview")), 2);
  // The path goes through "ansi/..", so the refusal has to hold for the place it resolves to, the
  // door's own "preview".
  EXPECT_NE(out.read("stderr").find("lies inside the door directory"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(doorDir() + "/preview"));
}

TEST_F(PreviewTest, TheSampleGoodbyeHasNoBlueStubAtTheLeft) {
  // Leading blanks are drawn in the attribute in force: a band that left blue on would show as a
  // stub of blue before the next row's text.
  const std::string dump = rendered(sample("ansi/goodbye.ans"));
  ASSERT_EQ(dump.size(), 4000u);
  // The mask 0x70 keeps the background bits and leaves out blink, so 0 means black. Column 9 of
  // row 2 is read at 2 * (80 + 8) + 1 = 177.
  for (int row = 1; row <= 24; ++row)
    for (int column = 1; column <= 9; ++column)
      EXPECT_EQ(static_cast<unsigned char>(dump[2 * ((row - 1) * 80 + column - 1) + 1]) & 0x70, 0)
          << "column " << column << ", row " << row;
}

TEST(ContactSheetTest, NamesAndFindingsCannotBreakThePage) {
  PreviewScreen screen;
  screen.name = "theme-1-prompt-1";
  screen.theme = 1;
  screen.files = {"ansi/logo.a1\n<script>", "ansi/prompt.a1"};
  const Finding finding{"ansi/logo.a1\n<script>", 0, Severity::Warning, "quoted \"\x1b[2J\" & more"};
  const std::string sheet = contactSheet({screen}, {finding});
  // Both searches must stop at the same place: a script tag from a file name, if it came first,
  // would not be followed by "window".
  EXPECT_EQ(sheet.find("<script>\n"), sheet.find("<script>\nwindow"));  // only the page's own script
  EXPECT_EQ(sheet.find('\x1b'), std::string::npos);
  // Control bytes become \xNN and markup characters become entities, so the hostile name stays
  // readable as text.
  EXPECT_NE(sheet.find("ansi/logo.a1\\x0A&lt;script&gt;: warning: quoted &quot;\\x1B[2J&quot; &amp; more"),
            std::string::npos)
      << sheet;
}

TEST_F(PreviewTest, UsageErrorsGiveTwo) {
  // In turn: no output chosen, both chosen, and --out without its value. --help ends the run
  // before such checks, and it comes last because the final line reads its stdout.
  EXPECT_EQ(preview(""), 2);
  EXPECT_EQ(preview("--text --out x"), 2);
  EXPECT_EQ(preview("--out"), 2);
  EXPECT_EQ(preview("--help"), 0);
  EXPECT_NE(out.read("stdout").find("theme-N-prompt-K.png"), std::string::npos);
}

}  // namespace
