// Callers as real clients behave, against the built door with the README's one fossil.cfg line
// (`COM1 = stdio telnet`): telnet clients through the socat front door, each naming its terminal
// type or none, and callers on a pseudo-terminal with the board's $TERM. They press keys while the
// probe waits, answer late or twice, send arrows a byte at a time and type characters CP437 has no
// byte for. Each call is judged by the door's exit status and its log.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/door_calls.h"
#include "support/shell.h"

using namespace std::string_literals;

namespace {

const std::string kFossilLine = "COM1 = stdio telnet\n";
const std::string kTurn = "\x1b[23;1H";  // each prompt turn starts there
const std::string kRotationOver = "\x1b[1;1H";
const std::string kCursorReport = "\x1b[24;80R";
const std::string kDeviceAttributes = "\x1b[?1;2c";

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// One call in progress: how the caller reaches the door, and what its screens look like.
struct Call {
  int fd = -1;
  Reader* reader = nullptr;
  bool utf8 = false;  // the encoding the caller's terminal expects
  bool telnet = false;

  void send(const std::string& bytes) const { sendAll(fd, bytes); }
  void enter() const { send(telnet ? "\r\n"s : "\r"s); }
  // The bytes of a choice overlay with `text` chosen, as this caller receives them.
  std::string chosen(const std::string& text) const {
    return text + (text == "LOG ON" ? " " : "") + (utf8 ? "  \u00ab" : "  \xae");
  }
  testing::AssertionResult atChoice(const std::string& text) const {
    if (!reader->waitForOverlay(chosen(text))) return testing::AssertionFailure() << "no " << text << ": " << reader->seen;
    return testing::AssertionSuccess();
  }
  testing::AssertionResult see(const std::string& text) const {
    if (!reader->waitFor(text)) return testing::AssertionFailure() << "never saw " << testing::PrintToString(text);
    return testing::AssertionSuccess();
  }
  // The rotation goes on for `turns` more turns: what the caller sent did not end it.
  testing::AssertionResult rotationGoesOn(int turns = 3) const {
    const std::size_t from = reader->seen.size();
    for (int i = 0; i < turns; ++i)
      if (!reader->waitFor(kTurn)) return testing::AssertionFailure() << "the turns stopped: " << reader->seen.substr(from);
    if (reader->seen.find(kRotationOver, from) != std::string::npos)
      return testing::AssertionFailure() << "the rotation ended";
    return testing::AssertionSuccess();
  }
  testing::AssertionResult endRotation(const std::string& key) const {
    if (!reader->waitFor(kTurn)) return testing::AssertionFailure() << "no rotation";
    if (!reader->endRotation([&] { send(key); })) return testing::AssertionFailure() << "the rotation did not end";
    return atChoice("LOG ON");
  }
};

using Script = std::function<testing::AssertionResult(const Call&)>;

struct CallerCase {
  std::string name;
  bool pty;                               // else telnet through the front door
  std::optional<std::string> terminal;    // $TERM on the pty; the TERMINAL-TYPE answer on telnet (none: refused)
  bool utf8;                              // the encoding the door must choose
  bool ansiCheck;
  Script script;
  int status;
  std::vector<std::string> logged;     // in this order
  std::vector<std::string> notLogged;  // anywhere
};

// The probe is answered after a key pressed while the door waits, `gapMs` later (the caller's
// round trip); then the caller goes in.
Script keyBeforeTheAnswer(const std::string& key, int gapMs) {
  return [=](const Call& call) -> testing::AssertionResult {
    if (auto seen = call.see(kProbe); !seen) return seen;
    call.send(key);
    pause(gapMs);
    call.send(kCursorReport);
    if (auto seen = call.see("found."); !seen) return seen;
    if (auto ended = call.endRotation(" "); !ended) return ended;
    call.enter();
    return testing::AssertionSuccess();
  };
}

const CallerCase kCases[] = {
    {"EnterBeforeTheAnswerAt50ms", false, "ANSI", false, true, keyBeforeTheAnswer("\r\n", 50), 100,
     {"ANSI DETECTED", "USER CHOOSES TO LOGON"}, {"KICKED"}},
    {"SpaceBeforeTheAnswerAt200ms", false, "syncterm", false, true, keyBeforeTheAnswer(" ", 200), 100,
     {"ANSI DETECTED", "USER CHOOSES TO LOGON"}, {"KICKED"}},
    {"KeyAndAnswerInOnePacketOnAPty", true, "ansi", false, true, keyBeforeTheAnswer("\r" + kCursorReport, 0), 100,
     {"ANSI DETECTED", "USER CHOOSES TO LOGON"}, {"KICKED"}},
    {"AKeyAloneIsStillNoAnsi", false, "ANSI", false, true,
     [](const Call& call) -> testing::AssertionResult {
       if (auto seen = call.see(kProbe); !seen) return seen;
       call.send("\r\n  \r\n");
       return call.see("failed.");
     },
     99, {"ANSI NOT DETECTED", "USER WILL BE KICKED"}, {"ANSI DETECTED"}},
    // With the check off, an answer 1.2 s late comes during the rotation, and a second one at
    // the choice: neither is a key.
    {"ALateAnswerIsNoKey", false, "XTERM-256COLOR", true, false,
     [](const Call& call) -> testing::AssertionResult {
       if (auto seen = call.see(kProbe); !seen) return seen;
       if (auto seen = call.see(kTurn); !seen) return seen;
       call.send(kCursorReport);
       if (auto going = call.rotationGoesOn(); !going) return going;
       if (auto ended = call.endRotation(" "); !ended) return ended;
       call.send(kCursorReport + kDeviceAttributes);
       pause(300);
       call.enter();  // still on LOG ON
       return testing::AssertionSuccess();
     },
     100, {"ANSI NOT DETECTED", "USER CHOOSES TO LOGON"}, {"KICKED"}},
    {"ASecondAnswerIsNoKey", true, "xterm-256color", true, true,
     [](const Call& call) -> testing::AssertionResult {
       if (auto seen = call.see(kProbe); !seen) return seen;
       call.send(kCursorReport);
       if (auto seen = call.see(kTurn); !seen) return seen;
       call.send(kCursorReport);
       if (auto going = call.rotationGoesOn(); !going) return going;
       // Cut in two, as a slow line delivers it.
       call.send("\x1b[24;");
       pause(30);
       call.send("80R");
       if (auto going = call.rotationGoesOn(); !going) return going;
       if (auto ended = call.endRotation(" "); !ended) return ended;
       call.enter();
       return testing::AssertionSuccess();
     },
     100, {"ANSI DETECTED", "USER CHOOSES TO LOGON"}, {}},
    // An arrow whose bytes come 30 ms apart toggles once: LOG OFF, and Enter logs off.
    {"AnArrowByteByByteIsOneKey", false, "ansi-bbs", false, true,
     [](const Call& call) -> testing::AssertionResult {
       if (auto seen = call.see(kProbe); !seen) return seen;
       call.send(kCursorReport);
       if (auto ended = call.endRotation("\x1b[A"); !ended) return ended;
       for (const char* part : {"\x1b", "[", "B"}) {
         call.send(part);
         pause(30);
       }
       if (auto off = call.atChoice("LOG OFF"); !off) return off;
       call.enter();
       return testing::AssertionSuccess();
     },
     99, {"ANSI DETECTED", "USER CHOOSES TO LOGOFF"}, {}},
    // Characters CP437 has no byte for are keys on a UTF-8 line: й ends the rotation, 中
    // toggles, € toggles back, 中 again: LOG OFF.
    {"Utf8KeysOnAPty", true, "xterm", true, true,
     [](const Call& call) -> testing::AssertionResult {
       if (auto seen = call.see(kProbe); !seen) return seen;
       call.send(kCursorReport);
       if (auto ended = call.endRotation("\xd0\xb9"); !ended) return ended;
       call.send("\xe4\xb8\xad");
       if (auto off = call.atChoice("LOG OFF"); !off) return off;
       call.send("\xe2\x82\xac");
       if (auto on = call.atChoice("LOG ON"); !on) return on;
       call.send("\xe4\xb8");  // a character cut in two is still one key
       pause(30);
       call.send("\xad");
       if (auto off = call.atChoice("LOG OFF"); !off) return off;
       call.enter();
       return testing::AssertionSuccess();
     },
     99, {"ANSI DETECTED", "USER CHOOSES TO LOGOFF"}, {}},
    // A client that names no terminal (the web page refuses every option) gets CP437.
    {"NoTerminalTypeIsCp437", false, std::nullopt, false, true,
     [](const Call& call) -> testing::AssertionResult {
       if (auto seen = call.see(kProbe); !seen) return seen;
       call.send(kCursorReport);
       if (auto ended = call.endRotation(" "); !ended) return ended;
       call.send("\x1b[B");
       if (auto off = call.atChoice("LOG OFF"); !off) return off;
       call.enter();
       return testing::AssertionSuccess();
     },
     99, {"ANSI DETECTED", "USER CHOOSES TO LOGOFF"}, {}},
    {"TelnetFromAUtf8Terminal", false, "tmux-256color", true, true,
     [](const Call& call) -> testing::AssertionResult {
       if (auto seen = call.see(kProbe); !seen) return seen;
       call.send(kCursorReport);
       if (auto ended = call.endRotation("\xd0\xb9"); !ended) return ended;
       call.enter();
       return testing::AssertionSuccess();
     },
     100, {"ANSI DETECTED", "USER CHOOSES TO LOGON"}, {}},
};

void PrintTo(const CallerCase& c, std::ostream* out) { *out << c.name; }

class Callers : public testing::TestWithParam<CallerCase> {};

// The client's side of the door's opening negotiation: agrees to everything, and names its
// terminal when it has one.
testing::AssertionResult negotiate(const Call& call, const std::optional<std::string>& terminal) {
  if (!call.reader->waitFor("\xff\xfd\x18"s)) return testing::AssertionFailure() << "not asked for a terminal type";
  call.send("\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00"s);
  if (!terminal) {
    call.send("\xff\xfc\x18"s);
    return testing::AssertionSuccess();
  }
  call.send("\xff\xfb\x18"s);
  // Looked for without moving the reader on: with the check off the probe may come first.
  for (int polls = 0; call.reader->seen.find("\xff\xfa\x18\x01\xff\xf0"s) == std::string::npos; ++polls) {
    if (polls == 100) return testing::AssertionFailure() << "no SEND";
    call.reader->pollOnce(100);
  }
  call.send("\xff\xfa\x18\x00"s + *terminal + "\xff\xf0"s);
  return testing::AssertionSuccess();
}

}  // namespace

TEST_P(Callers, AreServedAsTheirClientsBehave) {
  const CallerCase& c = GetParam();
  if (!c.pty && !installed("socat")) GTEST_SKIP() << "socat is not installed";
  DoorCopy door(kFossilLine);
  if (!c.ansiCheck) {
    std::string cfg = door.dir.read("vorantis.cfg");
    const std::size_t check = cfg.find("\nyes");
    ASSERT_NE(check, std::string::npos);
    cfg.replace(check, 4, "\nNO");
    door.dir.write("vorantis.cfg", cfg);
  }
  std::optional<DoorOnPty> pty;
  std::optional<FrontDoor> front;
  Call call;
  call.utf8 = c.utf8;
  call.telnet = !c.pty;
  if (c.pty) {
    pty.emplace(door, c.terminal.value_or(""));
    ASSERT_GT(pty->pid, 0);
    call.fd = pty->master;
  } else {
    front.emplace(door);
    call.fd = front->connectCaller();
    ASSERT_GE(call.fd, 0);
  }
  Reader reader(call.fd);
  call.reader = &reader;
  if (!c.pty) {
    ASSERT_TRUE(negotiate(call, c.terminal)) << reader.seen;
  }
  ASSERT_TRUE(c.script(call)) << reader.seen;

  if (c.pty) {
    EXPECT_EQ(exitStatus(pty->pid), c.status);
  } else {
    EXPECT_TRUE(door.fileHas("stderr.txt", "status=" + std::to_string(c.status) + "\n"))
        << door.dir.read("stderr.txt");
    ::close(call.fd);
  }
  // The logo in the caller's encoding: its shading, CP437 0xB0.
  if (c.status == 100 || c.logged.back() == "USER CHOOSES TO LOGOFF") {
    EXPECT_NE(reader.seen.find(c.utf8 ? "\u2591"s : "\xb0"s), std::string::npos);
    if (!c.utf8) {
      EXPECT_EQ(reader.seen.find("\u2591"s), std::string::npos);
    }
  }
  const std::string log = door.log();
  std::size_t at = 0;
  for (const std::string& line : c.logged) {
    at = log.find(line, at);
    EXPECT_NE(at, std::string::npos) << line << " missing from\n" << log;
  }
  for (const std::string& line : c.notLogged) EXPECT_EQ(log.find(line), std::string::npos) << line << " in\n" << log;
}

INSTANTIATE_TEST_SUITE_P(E2e, Callers, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CallerCase>& info) { return info.param.name; });
