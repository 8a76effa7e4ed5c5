// The program directory, the theme probe and pick, and the banner's command-line text.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "display/console.h"
#include "run/door_state.h"
#include "run/program_directory.h"
#include "support/door_fixture.h"

namespace {

// Turns the end of a run into a value: nothing means a theme was picked. When chooseTheme()
// throws, the assignment never happens and *picked keeps its old value.
std::optional<ExitCode> chooseEnds(ShortText* picked) {
  try {
    *picked = chooseTheme();
  } catch (const RunEnded& ended) {
    EXPECT_EQ(ended.consoleLine, "NO CONFIG FOUND!");
    return ended.code;
  }
  return std::nullopt;
}

// Writes the pair of files that makes theme n count; the prompt file holds a count of 1 and one
// line.
void writeTheme(const DoorFixture& door, int n) {
  door.write("ansi/logo.a" + std::to_string(n), "L");
  door.write("ansi/prompt.a" + std::to_string(n), "1\r\nP\r\n");
}

TEST(RunThemeTest, ProgramDirectoryKeepsItsTrailingSlash) {
  FakeOs fake;
  fake.program = "/srv/bbs/doors/vorantis";
  // The result can be put straight in front of a file name. A program path without a slash gives
  // an empty prefix, not "/" or "./".
  EXPECT_EQ(programDirectory(), "/srv/bbs/doors/");
  fake.program = "vorantis";
  EXPECT_EQ(programDirectory(), "");
}

TEST(RunThemeTest, ProbeStopsAtTheFirstGap) {
  DoorFixture door;
  for (int n : {1, 2, 4}) writeTheme(door, n);
  std::set<std::string> picks;
  // The set must match exactly, so the 64 seeds have to reach both 1 and 2 as well as never reach
  // 4.
  for (std::uint64_t seed = 0; seed < 64; ++seed) {
    door.fakeOs.seed = seed;
    ShortText picked;
    ASSERT_EQ(chooseEnds(&picked), std::nullopt);
    picks.insert(picked.str());
  }
  EXPECT_EQ(picks, (std::set<std::string>{"1", "2"}));  // theme 4 is never shown
}

TEST(RunThemeTest, LogoWithoutPromptIsNoTheme) {
  DoorFixture door;
  door.write("ansi/logo.a1", "L");
  ShortText picked;
  EXPECT_EQ(chooseEnds(&picked), ExitCode::NoTheme);
}

TEST(RunThemeTest, ThemesInTheCurrentDirectoryAreNotFound) {
  DoorFixture door;
  TempDir elsewhere;
  writeTheme(door, 1);
  // The theme stays in the fixture's directory while the program path points elsewhere; the search
  // has to follow the program path.
  door.fakeOs.program = elsewhere.prefix() + "vorantis";
  ShortText picked;
  EXPECT_EQ(chooseEnds(&picked), ExitCode::NoTheme);
}

TEST(RunThemeTest, UpperCaseThemeFilesAreFound) {
  DoorFixture door;
  door.write("ANSI/LOGO.A1", "L");
  door.write("ANSI/PROMPT.A1", "1\r\nP\r\n");
  ShortText picked;
  ASSERT_EQ(chooseEnds(&picked), std::nullopt);
  EXPECT_EQ(picked, "1");
}

TEST(RunThemeTest, TwelveThemesArePickedUniformly) {
  DoorFixture door;
  for (int n = 1; n <= 12; ++n) writeTheme(door, n);
  std::map<std::string, int> counts;
  constexpr int kPicks = 2400;
  for (int seed = 0; seed < kPicks; ++seed) {
    door.fakeOs.seed = static_cast<std::uint64_t>(seed) * 7919u;
    ShortText picked;
    ASSERT_EQ(chooseEnds(&picked), std::nullopt);
    ++counts[picked.str()];
  }
  ASSERT_EQ(counts.size(), 12u);
  EXPECT_TRUE(counts.count("12"));
  for (const auto& [theme, count] : counts) {
    // The bound is 2400 / 12 / 2 = 100, half the even share, which leaves room for chance.
    EXPECT_GT(count, kPicks / 12 / 2) << theme;  // each near 200; a skewed pick falls far below
  }
}

TEST(RunThemeTest, ProbeStopsAt99) {
  DoorFixture door;
  // There is no gap among the 100 themes, so only the upper limit can stop the probe.
  for (int n = 1; n <= 100; ++n) writeTheme(door, n);
  std::set<std::string> picks;
  // 800 seeds over 99 themes give about eight picks each, enough for 99 to turn up.
  for (std::uint64_t seed = 0; seed < 800; ++seed) {
    door.fakeOs.seed = seed;
    ShortText picked;
    ASSERT_EQ(chooseEnds(&picked), std::nullopt);
    picks.insert(picked.str());
  }
  EXPECT_FALSE(picks.count("100"));
  EXPECT_TRUE(picks.count("99"));
}

TEST(RunThemeTest, CommandLineText) {
  // Every argument is followed by a blank, the last one too. The 300-byte argument with its blank
  // would be 301 bytes and is cut to 255.
  EXPECT_EQ(commandLineText({}), "");
  EXPECT_EQ(commandLineText({"1", "X"}), "1 X ");
  EXPECT_EQ(commandLineText({std::string(300, 'a')}).size(), 255u);
}

}  // namespace
