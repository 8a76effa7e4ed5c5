// The preview's prompt pictures held to the door's own screen: a theme whose second prompt line
// is shorter than the first, drawn by vorantis-preview and by a local run of the door caught while
// that line shows on its second turn, cell by cell.
#include <gtest/gtest.h>

#include "display/console.h"
#include "support/door_fixture.h"
#include "toolkit/preview.h"

namespace {

constexpr std::uint64_t kMs = 1000;

TEST(PreviewTurnTest, APromptPictureIsWhatTheCallerSeesAfterAWholeTurn) {
  DoorFixture door;
  door.copySampleDoor();
  door.remove("ansi/logo.a2");
  door.remove("ansi/prompt.a2");
  door.write("ansi/prompt.a1", "3\r\nTHE FIRST AND MUCH LONGER PROMPT LINE\r\nshort one\r\n\x1b[1;33mmiddle\r\n");

  const std::vector<PreviewScreen> screens = drawPreview(door.directory());
  ASSERT_GE(screens.size(), 3u);
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const PreviewScreen& picture = screens[static_cast<std::size_t>(k - 1)];
    ASSERT_EQ(picture.name, "theme-1-prompt-" + std::to_string(k));
    ASSERT_EQ(picture.failure, "");

    // A local turn lasts 100 ms: line k of the second turn shows from (3 + k - 1) * 100 ms on.
    DoorFixture run;
    run.copySampleDoor();
    for (const char* name : {"ansi/logo.a2", "ansi/prompt.a2"}) run.remove(name);
    run.write("ansi/prompt.a1", door.dir.read("ansi/prompt.a1"));
    ScreenDump seen{};
    run.fakeOs.at(static_cast<std::uint64_t>(3 + k - 1) * 100 * kMs + 50 * kMs, [&seen] {
      seen = dumpConsole();
      pressKey(' ');
    });
    run.pressAt(2000 * kMs, 13);
    EXPECT_EQ(run.run(), ExitCode::LogOn);
    for (int cell = 0; cell < kScreenColumns * kScreenRows; ++cell) {
      ASSERT_EQ(picture.dump[2 * cell], seen[2 * cell]) << "column " << cell % 80 + 1 << ", row " << cell / 80 + 1;
      ASSERT_EQ(picture.dump[2 * cell + 1], seen[2 * cell + 1])
          << "column " << cell % 80 + 1 << ", row " << cell / 80 + 1;
    }
  }
  // The short line shows the end of the long one, as a caller's terminal does.
  std::string row23;
  for (int column = 1; column <= 37; ++column)
    row23.push_back(static_cast<char>(screens[1].dump[2 * (22 * 80 + column - 1)]));
  EXPECT_EQ(row23, "short one AND MUCH LONGER PROMPT LINE");
}

}  // namespace
