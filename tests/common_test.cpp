// The shared text rules: ShortText's 255-byte cut, the number rule, the line rule, and the
// host's file services (letter case, the shared log's end-of-file mark).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/exit_code.h"
#include "common/line_reader.h"
#include "common/number_rule.h"
#include "common/short_text.h"
#include "platform/file_names.h"
#include "platform/os_services.h"
#include "support/temp_dir.h"

TEST(ShortText, EveryWayOfBuildingCutsAt255) {
  const std::string long300(300, 'x');
  EXPECT_EQ(ShortText(long300).size(), 255u);
  ShortText t(std::string(250, 'a'));
  // 250 and 7 make 257, so the last two letters are dropped and "bcdef" stays.
  t += "bcdefgh";
  EXPECT_EQ(t.size(), 255u);
  EXPECT_EQ(t.view().substr(250), "bcdef");
  // Only one byte is left after 254, so the CR fits and the LF is lost.
  EXPECT_EQ((ShortText(std::string(254, 'a')) + "\r\n").view().back(), '\r');
  // On a full text push_back adds nothing.
  t.push_back('z');
  EXPECT_EQ(t.size(), 255u);
  ShortText e("abcdef");
  e.erase(2, 2);
  EXPECT_EQ(e, "abef");
  // A count that runs past the end erases up to the end.
  e.erase(3, 99);
  EXPECT_EQ(e, "abe");
}

TEST(NumberRule, AcceptsAndRejects) {
  struct Case {
    const char* line;
    std::optional<std::int32_t> value;
  };
  // The rule these cases pin down: leading spaces, at most one sign, an optional $ for
  // hexadecimal, then digits up to the very end of the line. The sign comes before the $, so
  // "-$10" is -16. The value must fit a signed 32-bit number: "$80000000" is 2147483648 and is
  // refused, not read as a negative number. Spaces after the sign or the digits, and a leading
  // tab, are refused too.
  const std::vector<Case> cases = {
      {"6", 6},
      {"  6", 6},
      {"+6", 6},
      {"-1", -1},
      {"$11", 17},
      {"$fF", 255},
      {"-$10", -16},
      {"  +$A", 10},
      {"0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"$80000000", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"6 ", std::nullopt},
      {"6x", std::nullopt},
      {"$g", std::nullopt},
      {" - 6", std::nullopt},
      {"\t6", std::nullopt},
      {"1.5", std::nullopt},
      {"+-6", std::nullopt},
  };
  // The line is printed in quotes on a failure, so that spaces in it can be seen.
  for (const Case& c : cases) EXPECT_EQ(parseNumber(c.line), c.value) << '"' << c.line << '"';
}

namespace {

// Reads every line of `bytes` by the line rule, plus `extra` reads past the end.
std::vector<std::string> readLines(const std::string& bytes, int extra = 1) {
  TempDir dir;
  dir.write("f", bytes);
  auto file = hostOsServices().openForReading(dir.prefix() + "f");
  EXPECT_NE(file, nullptr);
  LineReader reader(*file);
  std::vector<std::string> lines;
  while (!reader.atEnd()) lines.push_back(reader.readLine().str());
  // The "after:" mark tells a read past the end, which gives an empty text, from an empty line of
  // the file.
  for (int i = 0; i < extra; ++i) lines.push_back("after:" + reader.readLine().str());
  file->close();
  return lines;
}

}  // namespace

TEST(LineRule, SplitsAtCrWithItsLf) {
  using V = std::vector<std::string>;
  // CR LF and a lone CR both end a line, and the last line needs no end.
  EXPECT_EQ(readLines("a\r\nb\rc"), (V{"a", "b", "c", "after:"}));
  EXPECT_EQ(readLines("a\nb\r\n"), (V{"a\nb", "after:"}));      // a lone LF is a character
  EXPECT_EQ(readLines("a\r\n\nb"), (V{"a", "\nb", "after:"}));  // only one LF belongs to the end
  // The first CR ends "a"; the second takes the LF with it and ends an empty line.
  EXPECT_EQ(readLines("a\r\r\nb"), (V{"a", "", "b", "after:"}));
}

TEST(LineRule, Byte26EndsTheReadableText) {
  using V = std::vector<std::string>;
  // Nothing after byte 26 is read, not even the line after the CR LF, and both extra reads come
  // back empty. The literal is in two pieces because \x would otherwise take the c and d as
  // further hexadecimal digits.
  EXPECT_EQ(readLines("ab\x1A"
                      "cd\r\nef",
                      2),
            (V{"ab", "after:", "after:"}));
  // Once the CR LF is read, the byte 26 behind it already counts as the end, so no empty line
  // appears between.
  EXPECT_EQ(readLines("ab\r\n\x1A"
                      "cd"),
            (V{"ab", "after:"}));
  EXPECT_EQ(readLines("\x1A"
                      "cd"),
            (V{"after:"}));
  EXPECT_EQ(readLines(""), (V{"after:"}));
}

TEST(LineRule, LongLineKeepsItsFirst255AndSkipsTheRest) {
  const std::string line(255, 'a');
  // The line is 255 a's, 45 b's and a semicolon, 301 bytes in all. The 46 past the cut are skipped
  // up to the line end and do not turn up as a line of their own.
  const auto lines = readLines(line + std::string(45, 'b') + ";\r\nnext");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], line);
  EXPECT_EQ(lines[1], "next");
}

TEST(FileNames, FoundWhateverTheirLetterCaseExactWins) {
  TempDir dir;
  dir.write("ANSI/LOGO.A1", "upper");
  // The directory's name is matched without regard to case as well as the file's.
  EXPECT_EQ(findFileName(dir.prefix() + "ansi/logo.a1"), dir.prefix() + "ANSI/LOGO.A1");
  dir.write("ANSI/logo.a1", "exact");
  EXPECT_EQ(findFileName(dir.prefix() + "ANSI/logo.a1"), dir.prefix() + "ANSI/logo.a1");
  // A file that does not exist keeps the name asked for, but under the directory as it is spelled
  // on disk.
  EXPECT_EQ(findFileName(dir.prefix() + "ansi/new.log"), dir.prefix() + "ANSI/new.log");
  // With no such directory under any spelling, the path comes back unchanged.
  EXPECT_EQ(findFileName(dir.prefix() + "none/x"), dir.prefix() + "none/x");
  // This matches both LOGO.A1 and logo.a1, and neither exactly.
  auto file = hostOsServices().openForReading(dir.prefix() + "Ansi/Logo.A1");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->get(), 'u');  // the upper-case name sorts first among the inexact matches
  EXPECT_EQ(hostOsServices().openForReading(dir.prefix() + "ansi"), nullptr);  // a directory
}

TEST(LogAppend, CutsTheEndOfFileMarkAndWhatFollowsIt) {
  TempDir dir;
  dir.write("vorantis.log", std::string("old\r\n\x1A") + "junk");
  hostOsServices().appendToLog(dir.prefix() + "vorantis.log", "new\r\n");
  // Byte 26 and the junk after it are gone, so the new line follows the old one directly.
  EXPECT_EQ(dir.read("vorantis.log"), "old\r\nnew\r\n");
  // A mark further back than the last 128 bytes stays.
  const std::string keep = std::string("a\x1A") + std::string(200, 'b');
  // The text is 202 bytes long with its mark at the second, 201 bytes from the end and so well
  // outside the last 128.
  dir.write("vorantis.log", keep);
  hostOsServices().appendToLog(dir.prefix() + "vorantis.log", "x");
  EXPECT_EQ(dir.read("vorantis.log"), keep + "x");
  // A log that is missing is created.
  hostOsServices().appendToLog(dir.prefix() + "fresh.log", "first");
  EXPECT_EQ(dir.read("fresh.log"), "first");
}

TEST(LogAppend, UnwritableLogEndsTheRunWithAMessage) {
  try {
    // The directory does not exist, so the log can be neither opened nor created.
    hostOsServices().appendToLog("/nonexistent-dir/vorantis.log", "x");
    FAIL() << "no end of run";
  } catch (const RunEnded& ended) {
    EXPECT_EQ(ended.code, ExitCode::LogUnavailable);
    // Only the path is looked for, so the rest of the message may be reworded without breaking the
    // test.
    EXPECT_NE(ended.consoleLine.find("/nonexistent-dir/vorantis.log"), std::string::npos);
  }
}
