// Every file operation of a whole run failed in turn, one per run: a local run that logs off, a
// remote run that logs on and a remote caller without ANSI who is kicked. Each time the run must
// end with the status documented for that operation and one line, return through the door's own
// way out (which restores the terminal), and leave a log of whole lines only.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "display/console.h"
#include "support/door_fixture.h"
#include "support/fake_console_host.h"
#include "support/faulty_os.h"
#include "support/simulated_caller.h"

namespace {

constexpr std::uint64_t kMs = 1000;
using Operation = FaultyOs::Operation;

struct Scenario {
  const char* name;
  std::vector<std::string> arguments;
  ExitCode outcome;  // without a fault
  bool remote;
  void (*script)(DoorFixture& door, SimulatedDriver* line);
};

const Scenario kScenarios[] = {
    {"local log-off",
     {},
     ExitCode::LogOff,
     false,
     [](DoorFixture& door, SimulatedDriver*) {
       door.pressAt(500 * kMs, 'x');  // ends the rotation
       door.pressAt(1000 * kMs, ' ');
       door.pressAt(1500 * kMs, '\r');
     }},
    {"remote log-on",
     {"2"},
     ExitCode::LogOn,
     true,
     [](DoorFixture&, SimulatedDriver* line) {
       line->answerCursorRequests();
       line->callerSendsAfter("PROMPT", "x", 10 * kMs);
       line->callerSendsAfter(" log off", "\r", 200 * kMs);
     }},
    {"remote without ANSI", {"2"}, ExitCode::LogOff, true, [](DoorFixture&, SimulatedDriver*) {}},
};

struct Outcome {
  ExitCode code = ExitCode::Internal;
  std::vector<std::string> endingLines;
  std::string log;
  bool presentedLast = false;
  std::vector<FaultyOs::Made> made;  // paths relative to the door directory
  std::vector<std::string> loggedAfter;
  std::string directory;
};

Outcome run(const Scenario& scenario, std::size_t failAt, int error) {
  DoorFixture door;
  door.writeMinimalDoor();
  door.write("ansi/noansi.asc", "NO ANSI HERE\r\n");
  FaultyOs faulty(door.fakeOs);
  faulty.failAt = failAt;
  faulty.error = error;
  FakeConsoleHost host;
  std::optional<SimulatedCaller> caller;
  if (scenario.remote) caller.emplace(1);
  scenario.script(door, caller ? &caller->driver : nullptr);
  Outcome out;
  out.code = door.run(scenario.arguments);  // anything thrown past the door's way out fails the test
  out.endingLines = host.endingLines;
  out.log = door.log();
  out.presentedLast = host.presents > 0 && host.lastPresented.cells == consoleScreen().cells;
  out.made = faulty.made;
  for (FaultyOs::Made& made : out.made) made.path.erase(0, door.directory().size());
  out.directory = door.directory();
  out.loggedAfter = faulty.loggedAfter;
  return out;
}

// Every line an empty separator or a whole stamped line, each CR LF ended.
bool wholeLines(const std::string& log) {
  if (log == "<missing>") return true;
  static const std::regex line("(\r\n|[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} \xFE [^\r\n]+\r\n)*");
  return std::regex_match(log, line);
}

bool isThemeFile(const std::string& path) { return path.ends_with("ansi/logo.a1") || path.ends_with("ansi/prompt.a1"); }

// What a failure of operation `at` of `made` must end with.
ExitCode expectedEnd(const Scenario& scenario, const std::vector<FaultyOs::Made>& made, std::size_t at) {
  const FaultyOs::Made& failed = made[at];
  switch (failed.operation) {
    case Operation::Open: {
      if (failed.path.ends_with("ansi/noansi.asc")) return scenario.outcome;  // the built-in lines
      // The theme is probed before anything is logged: a theme file that cannot be opened then
      // leaves no theme at all.
      bool logged = false;
      for (std::size_t i = 0; i < at; ++i) logged |= made[i].operation == Operation::LogOpen;
      return isThemeFile(failed.path) && !logged ? ExitCode::NoTheme : ExitCode::FileNotFound;
    }
    case Operation::Read:
      return ExitCode::ReadFailed;
    case Operation::Close:
    case Operation::LogClose:
      return ExitCode::CloseFailed;
    case Operation::LogOpen:
      return ExitCode::LogUnavailable;
    case Operation::LogWrite:
      return ExitCode::WriteFailed;
  }
  return ExitCode::Internal;
}

}  // namespace

TEST(FaultInjection, EveryFileOperationFailedInTurnEndsAsDocumented) {
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    const Outcome clean = run(scenario, std::numeric_limits<std::size_t>::max(), 0);
    ASSERT_EQ(clean.code, scenario.outcome);
    ASSERT_GT(clean.made.size(), 20u);  // the run's files, all of them
    for (std::size_t at = 0; at < clean.made.size(); ++at) {
      for (const int error : {EIO, ENOSPC, EACCES}) {
        const FaultyOs::Made& failed = clean.made[at];
        SCOPED_TRACE(testing::Message() << "operation " << at << " (" << static_cast<int>(failed.operation) << ") on "
                                        << failed.path << ", " << std::strerror(error));
        const Outcome out = run(scenario, at, error);
        ASSERT_GT(out.made.size(), at);
        EXPECT_EQ(out.made[at].path, failed.path);  // the same run up to the failure
        const ExitCode expected = expectedEnd(scenario, clean.made, at);
        EXPECT_EQ(out.code, expected);
        EXPECT_TRUE(wholeLines(out.log)) << testing::PrintToString(out.log);
        EXPECT_TRUE(out.presentedLast);
        const int status = static_cast<int>(expected);
        if (status >= 2 && status <= 9) {
          ASSERT_EQ(out.endingLines.size(), 1u);
          EXPECT_EQ(out.endingLines[0].find("vorantis: cannot "), 0u);
          EXPECT_NE(out.endingLines[0].find(out.directory + failed.path + ": " + std::strerror(error)),
                    std::string::npos);
          // Nothing is logged for a failed file operation; a failed close of the log comes after its line.
          EXPECT_EQ(out.loggedAfter.size(), failed.operation == Operation::LogClose ? 1u : 0u);
        } else if (expected == ExitCode::FileNotFound) {
          EXPECT_TRUE(out.endingLines.empty());
          ASSERT_EQ(out.loggedAfter.size(), 1u);
          EXPECT_NE(out.loggedAfter[0].find(out.directory + failed.path), std::string::npos);
          EXPECT_NE(out.loggedAfter[0].find("WAS NOT FOUND!\r\n"), std::string::npos);
        } else if (expected == ExitCode::NoTheme) {
          EXPECT_EQ(out.endingLines, std::vector<std::string>{"NO CONFIG FOUND!"});
          EXPECT_EQ(out.log, "<missing>");
        } else {
          EXPECT_EQ(out.log, clean.log);
        }
      }
    }
  }
}
