// The operator's terminal without a terminal: key decoding, the colour mapping, the headless host
// and the signal handling (each signal case in a child process, since handlers are per process).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "common/exit_code.h"
#include "display/console.h"
#include "display/key_decoder.h"
#include "display/terminal_presenter.h"
#include "platform/signals.h"

// Only for curses' key numbers, after everything else (its macros are short common words).
#include <curses.h>

namespace {

constexpr DosKey plain(std::uint8_t code) { return {DosKey::Kind::Plain, code}; }
constexpr DosKey extended(std::uint8_t scanCode) { return {DosKey::Kind::Extended, scanCode}; }
constexpr DosKey none() { return {}; }

}  // namespace

TEST(PresenterKeys, TypedCharactersBecomeCp437Codes) {
  struct Case {
    char32_t typed;
    DosKey expected;
  };
  const std::vector<Case> cases = {
      {U'a', plain('a')},       {U'Z', plain('Z')}, {U' ', plain(' ')},
      {U'~', plain('~')},       {U'\r', plain(13)}, {U'\t', plain(9)},
      {0x1B, plain(27)},        {0x08, plain(8)},   {0x7F, plain(8)},
      {0x01, plain(1)},         {U'\n', plain(10)}, {0x00, extended(3)},
      {U'\u00E9', plain(0x82)},  // é
      {U'\u00C7', plain(0x80)},  // Ç
      {U'\u2591', plain(0xB0)},  // light shade
      {U'\u00A0', plain(0xFF)},  // no-break space
      {U'\u20AC', none()},       // € has no CP437 form
      {U'\u4E2D', none()},      {0x1F600, none()},  {0x03, DosKey{DosKey::Kind::Break, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeTypedCharacter(c.typed), c.expected) << "U+" << std::hex << static_cast<unsigned>(c.typed);
  }
}

TEST(PresenterKeys, FunctionKeysBecomeScanCodes) {
  struct Case {
    int cursesKey;
    DosKey expected;
  };
  const std::vector<Case> cases = {
      {KEY_UP, extended(72)},    {KEY_DOWN, extended(80)},  {KEY_LEFT, extended(75)},  {KEY_RIGHT, extended(77)},
      {KEY_HOME, extended(71)},  {KEY_END, extended(79)},   {KEY_PPAGE, extended(73)}, {KEY_NPAGE, extended(81)},
      {KEY_IC, extended(82)},    {KEY_DC, extended(83)},    {KEY_F(1), extended(59)},  {KEY_F(5), extended(63)},
      {KEY_F(10), extended(68)}, {KEY_A1, extended(71)},    {KEY_C3, extended(81)},    {KEY_BTAB, extended(15)},
      {KEY_ENTER, plain(13)},    {KEY_BACKSPACE, plain(8)}, {KEY_F(11), none()},       {KEY_F(0), none()},
      {KEY_MOUSE, none()},       {KEY_RESIZE, none()},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeFunctionKey(c.cursesKey), c.expected) << c.cursesKey;
}

TEST(PresenterKeys, DeliveredKeysReachTheKeyboardQueue) {
  resetConsole();
  deliverKey(plain('a'));
  deliverKey(none());
  deliverKey(extended(72));
  ASSERT_TRUE(keyWaiting());
  EXPECT_EQ(nextKey(), 'a');
  EXPECT_EQ(nextKey(), 0);
  EXPECT_EQ(nextKey(), 72);
  deliverKey(DosKey{DosKey::Kind::Break, 0});
  try {
    nextKey();
    ADD_FAILURE() << "a break must end the run";
  } catch (const RunEnded& ended) {
    EXPECT_EQ(ended.code, ExitCode::Break);
  }
  resetConsole();
}

TEST(PresenterColours, DosOrderMapsOntoCursesOrder) {
  const int eight[16] = {COLOR_BLACK,  COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN, COLOR_RED,   COLOR_MAGENTA,
                         COLOR_YELLOW, COLOR_WHITE,   COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                         COLOR_RED,    COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  for (int dos = 0; dos < 16; ++dos) {
    EXPECT_EQ(cursesColour(dos, ColourDepth::Eight), eight[dos]) << dos;
    EXPECT_EQ(cursesColour(dos, ColourDepth::Sixteen), eight[dos] + (dos >= 8 ? 8 : 0)) << dos;
  }
}

TEST(PresenterColours, EveryCombinationHasItsOwnPair) {
  for (const ColourDepth depth : {ColourDepth::Eight, ColourDepth::Sixteen}) {
    const int foregrounds = depth == ColourDepth::Sixteen ? 16 : 8;
    std::set<int> seen;
    for (int background = 0; background < 8; ++background) {
      for (int foreground = 0; foreground < foregrounds; ++foreground) {
        const int pair = colourPairIndex(foreground, background, depth);
        if (depth == ColourDepth::Eight && foreground == 0 && background == 0) {
          EXPECT_EQ(pair, 0);
          continue;
        }
        EXPECT_GE(pair, 1);
        EXPECT_LE(pair, colourPairsNeeded(depth));
        EXPECT_TRUE(seen.insert(pair).second) << "pair " << pair << " used twice";
      }
    }
    EXPECT_EQ(static_cast<int>(seen.size()), colourPairsNeeded(depth));
  }
  // With eight colours the bright half shares its dark colour's pair (and is drawn bold).
  EXPECT_EQ(colourPairIndex(12, 1, ColourDepth::Eight), colourPairIndex(4, 1, ColourDepth::Eight));
}

TEST(PresenterHeadless, EndingLineGoesToStandardErrorOnly) {
  const auto host = openHeadlessHost();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  host->present(ConsoleScreen{});
  host->readKeys();
  host->beep();
  host->showEndingLine("NO CONFIG FOUND!");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "NO CONFIG FOUND!\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(PresenterHeadlessDeathTest, NoTerminalHostWithoutTerminals) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto openWith = [](int fd, const char* path) {
    const int replacement = ::open(path, O_RDWR);
    if (replacement < 0 || ::dup2(replacement, fd) < 0) std::_Exit(2);
    std::_Exit(openTerminalHost() == nullptr ? 0 : 1);
  };
  EXPECT_EXIT(openWith(STDIN_FILENO, "/dev/null"), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(openWith(STDOUT_FILENO, "/dev/null"), testing::ExitedWithCode(0), "");
  restoreTerminalNow();  // nothing open: does nothing
}

namespace {

// In a child: raises the signal, then reports what the run would see. Exit status: the status
// the run ends with at the next key read (255), or 0 when no break was pending; plus 1 when
// terminationRequested() is set and 2 when hangUpSignalled() is (as a separate child result).
[[noreturn]] void raiseAndReport(int signalNumber, bool remote, bool reportFlags) {
  installSignalHandlers();
  setRemoteRun(remote);
  resetConsole();
  raise(signalNumber);
  if (reportFlags) std::_Exit((terminationRequested() ? 1 : 0) + (hangUpSignalled() ? 2 : 0));
  if (!keyWaiting()) std::_Exit(0);
  try {
    nextKey();
  } catch (const RunEnded& ended) {
    std::_Exit(static_cast<int>(ended.code));
  }
  std::_Exit(3);
}

}  // namespace

TEST(PresenterSignalsDeathTest, EachSignalHasItsOutcome) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    int signalNumber;
    bool remote;
    int endsWith;  // status at the next key read
    int flags;     // 1 termination, 2 hang-up
  };
  const std::vector<Case> cases = {
      {"SIGINT", SIGINT, false, 255, 0},         {"SIGTERM", SIGTERM, false, 255, 1},
      {"SIGTERM remote", SIGTERM, true, 255, 1}, {"SIGHUP local", SIGHUP, false, 255, 1},
      {"SIGHUP remote", SIGHUP, true, 0, 2},     {"SIGPIPE", SIGPIPE, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(raiseAndReport(c.signalNumber, c.remote, false), testing::ExitedWithCode(c.endsWith), "");
    EXPECT_EXIT(raiseAndReport(c.signalNumber, c.remote, true), testing::ExitedWithCode(c.flags), "");
  }
}

namespace {

void exitFortyTwo(int) { std::_Exit(42); }

// Restores that leave a mark on standard error, the way a fatal signal's restores must: with
// nothing but write().
void markOperatorRestored() { [[maybe_unused]] const auto n = write(STDERR_FILENO, "<operator>", 10); }
void markCallerRestored() { [[maybe_unused]] const auto n = write(STDERR_FILENO, "<caller>", 8); }

}  // namespace

TEST(PresenterSignalsDeathTest, FatalSignalsEndAsTheyWouldHave) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        installSignalHandlers();
        std::abort();
      },
      testing::KilledBySignal(SIGABRT), "");
  // A handler that was there before (a sanitizer's, say) still gets the signal.
  EXPECT_EXIT(
      {
        signal(SIGBUS, exitFortyTwo);
        installSignalHandlers();
        installSignalHandlers();
        raise(SIGBUS);
        std::_Exit(1);
      },
      testing::ExitedWithCode(42), "");
}

TEST(PresenterSignalsDeathTest, AFatalSignalRunsEveryRegisteredRestoreNewestFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        installSignalHandlers();
        addFatalRestore(markOperatorRestored);
        addFatalRestore(markCallerRestored);
        addFatalRestore(markOperatorRestored);  // once is enough
        std::abort();
      },
      testing::KilledBySignal(SIGABRT), "^<caller><operator>$");
}
