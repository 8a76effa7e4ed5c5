// The built ansi-render tool on a small two-file fixture.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace {

class RenderToolTest : public ::testing::Test {
 protected:
  // Runs the tool with `arguments`; its standard output and error land in the temporary directory.
  int render(const std::string& arguments) {
    const std::string command = std::string("'") + VORANTIS_TOOLS_DIR + "/ansi-render' " + arguments + " >'" +
                                dir.prefix() + "out' 2>'" + dir.prefix() + "err'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string file(const std::string& name) { return "'" + dir.prefix() + name + "'"; }

  TempDir dir;
};

TEST_F(RenderToolTest, RendersFilesInOrderAsOneStream) {
  // The colour sequence is split across the files; a BEL and an end-of-file mark are plain bytes.
  dir.write("one.ans", "\x1b[2J\x1b[44m\xdb\a\x1b[1;3");
  dir.write("two.ans", std::string("1mA\r\n\x1a", 6) + "Z");
  ASSERT_EQ(render("--bin " + file("one.ans") + " " + file("two.ans")), 0);
  const std::string screen = dir.read("out");
  ASSERT_EQ(screen.size(), 4000u);
  auto ch = [&](int column, int row) { return static_cast<unsigned char>(screen[((row - 1) * 80 + column - 1) * 2]); };
  auto attribute = [&](int column, int row) {
    return static_cast<unsigned char>(screen[((row - 1) * 80 + column - 1) * 2 + 1]);
  };
  EXPECT_EQ(ch(1, 1), 0xDB);
  EXPECT_EQ(attribute(1, 1), 0x17);
  EXPECT_EQ(ch(2, 1), 'A');
  EXPECT_EQ(attribute(2, 1), 0x1C);
  EXPECT_EQ(ch(1, 2), 0x1A);
  EXPECT_EQ(ch(2, 2), 'Z');
  EXPECT_EQ(ch(80, 25), ' ');
  EXPECT_EQ(attribute(80, 25), 0x07);

  ASSERT_EQ(render(file("one.ans") + " " + file("two.ans")), 0);
  const std::string text = dir.read("out");
  EXPECT_EQ(text.substr(0, 4), "\u2588A");
  EXPECT_EQ(text.find("\u2192Z"), 3u + 1 + 78 + 1);  // after row 1 (a 3-byte glyph, A, 78 blanks) and its line end
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 25u);
}

TEST_F(RenderToolTest, AnUnreadableFileGivesNoScreen) {
  dir.write("one.ans", "x");
  EXPECT_NE(render("--bin " + file("one.ans") + " " + file("missing.ans")), 0);
  EXPECT_EQ(dir.read("out"), "");
  EXPECT_NE(dir.read("err").find("missing.ans"), std::string::npos);
  EXPECT_EQ(render("--colour " + file("one.ans")), 2);
  EXPECT_EQ(render(""), 2);
}

}  // namespace
