// Web callers end to end with the real parts: the shipped page in headless chromium, websockify
// in front of the socat telnet front door, and the built door in a copy of the door directory
// with COM1 = stdio telnet, as telnet callers have it. What the caller sees is read cell by
// cell from xterm.js's own buffer and compared with the door's own interpreter (ansi-render) on
// the same files: the door is the oracle.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "display/cp437.h"
#include "support/browser.h"
#include "support/loopback.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

constexpr auto kPatience = std::chrono::seconds(30);
constexpr int kCells = 80 * 25;

// Whether something listens on the loopback `port`: read from the kernel's table rather than by
// connecting, which would be a call to the front door.
bool listening(int port) {
  char local[40];
  std::snprintf(local, sizeof local, " 0100007F:%04X 00000000:0000 0A ", port);
  std::ifstream table("/proc/net/tcp");
  const std::string rows((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
  return rows.find(local) != std::string::npos;
}

bool eventually(const std::function<bool()>& done) {
  for (const auto deadline = Clock::now() + kPatience; !done();) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A program of the test's own in a process group of its own (with whatever it starts: socat's
// calls, websockify's per-connection processes), its errors in `errors`; the group is ended
// with the object (or with the test's process).
class Child {
 public:
  Child(std::vector<std::string> args, const std::string& errors) {
    pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // also when the test is killed before it can end it
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0), ::dup2(null, 1);
      ::dup2(::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~Child() { stop(SIGTERM); }
  void stop(int signal) {
    if (pid <= 0) return;
    ::kill(-pid, signal);
    // websockify has been seen to sit out a SIGTERM: after a while the group is killed.
    for (int tries = 0; ::waitpid(pid, nullptr, WNOHANG) == 0; ++tries) {
      if (tries == 100) ::kill(-pid, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid = -1;
  }
  pid_t pid = -1;
};

// One screen: 80x25 cells of (glyph, foreground 0-15, background 0-7), row by row.
struct Cell {
  char32_t glyph;
  int foreground, background;
  bool operator==(const Cell&) const = default;
};
using Screen = std::vector<Cell>;

// The door's screen after `files`, from the door's own interpreter.
Screen doorScreen(const std::vector<std::string>& files) {
  std::string command = VORANTIS_TOOLS_DIR "/ansi-render --bin";
  for (const auto& f : files) command += " " + shellQuoted(f);
  const std::string dump = shellOutput(command);
  Screen screen;
  for (std::size_t i = 0; i + 1 < dump.size() && screen.size() < kCells; i += 2) {
    const auto byte = static_cast<std::uint8_t>(dump[i]), attribute = static_cast<std::uint8_t>(dump[i + 1]);
    screen.push_back({cp437ToUnicode(byte), attribute & 0x0F, (attribute >> 4) & 0x07});
  }
  return screen;
}

// What the page shows: the cells of xterm.js's buffer with the colours they are drawn in
// (inverse swaps, then bold brightens the eight dark colours, as its renderer does), and the
// line's state.
const char* const kPageScreen = R"((() => {
  const v = window.vorantis, line = document.body.dataset.line;
  const status = document.getElementById('status').textContent;
  if (!v) return {line, status, cells: []};
  const buffer = v.term._core.buffer, cells = [];
  for (let y = 0; y < 25; y++) {
    const row = buffer.lines.get(buffer.ydisp + y);
    for (let x = 0; x < 80; x++) {
      const [attr, glyph] = row.get(x), flags = attr >> 18;
      let fg = (attr >> 9) & 0x1ff, bg = attr & 0x1ff;
      if (flags & 8) [fg, bg] = [bg, fg];
      if (flags & 1 && fg < 8) fg += 8;
      cells.push([glyph.codePointAt(0) || 32, fg, bg]);
    }
  }
  return {line, status, cells};
})())";

struct Page {
  std::string line, status;
  Screen screen;
  std::string text(int row) const {  // one row as UTF-8, for messages and searches
    std::string out;
    for (int x = 0; x < 80 && row * 80 + x < static_cast<int>(screen.size()); ++x)
      appendUtf8(out, screen[static_cast<std::size_t>(row * 80 + x)].glyph);
    return out;
  }
  bool shows(const std::string& part) const {
    for (int y = 0; y < 25; ++y)
      if (text(y).find(part) != std::string::npos) return true;
    return false;
  }
};

// The first cells where `page` and `door` differ, for the failure message.
std::string differences(const Screen& page, const Screen& door) {
  if (page.size() != door.size()) return "page has " + std::to_string(page.size()) + " cells";
  std::string out;
  int shown = 0;
  for (std::size_t i = 0; i < door.size() && shown < 8; ++i) {
    if (page[i] == door[i]) continue;
    ++shown;
    out += "row " + std::to_string(i / 80 + 1) + " column " + std::to_string(i % 80 + 1) + ": page U+" +
           std::to_string(page[i].glyph) + " " + std::to_string(page[i].foreground) + "/" +
           std::to_string(page[i].background) + ", door U+" + std::to_string(door[i].glyph) + " " +
           std::to_string(door[i].foreground) + "/" + std::to_string(door[i].background) + "\n";
  }
  return out;
}

// The web front door for one test: a door directory copy, socat with the front-door script on
// one free port, websockify with the built page on another, and the browser on the page.
class WebCall : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"socat", "websockify", "chromium"})
      if (!installed(tool)) GTEST_SKIP() << tool << " is not installed";
    if (!fs::exists(VORANTIS_WEB_DIR "/xterm/public/Terminal.js"))
      GTEST_SKIP() << "xterm.js (node-xterm) is not installed";
    fs::copy(VORANTIS_DOOR_DIR, door.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove(door.path() / "vorantis.log");
    door.write("fossil.cfg", "COM1 = stdio telnet\n");
    fs::remove(door.path() / "ansi" / "logo.a2");  // one theme, so that its screens are known
    fs::remove(door.path() / "ansi" / "prompt.a2");
    door.write("board.sh", "#!/bin/sh\nprintf 'WELCOME TO THE BOARD\\r\\n'\nsleep 5\n");
    fs::permissions(door.path() / "board.sh", fs::perms::owner_all);
  }
  // Starts the front door and the bridge, then the browser on the page.
  void call() {
    telnetPort = freeLoopbackPort(), webPort = freeLoopbackPort();
    front = std::make_unique<Child>(
        std::vector<std::string>{"socat", "TCP-LISTEN:" + std::to_string(telnetPort) + ",bind=127.0.0.1,reuseaddr,fork",
                                 "EXEC:sh " + path("front-door.sh") + " 1 " + path("board.sh")},
        path("stderr.txt"));
    startBridge();
    ASSERT_TRUE(eventually([&] { return listening(telnetPort) && listening(webPort); }))
        << door.read("stderr.txt") << door.read("websockify.txt");
    browser = std::make_unique<Browser>("http://127.0.0.1:" + std::to_string(webPort) + "/");
    ASSERT_TRUE(browser->ok()) << "chromium did not start";
  }
  void startBridge() {
    bridge = std::make_unique<Child>(
        std::vector<std::string>{"websockify", "--web", webDir, "127.0.0.1:" + std::to_string(webPort),
                                 "127.0.0.1:" + std::to_string(telnetPort)},
        path("websockify.txt"));
  }
  void TearDown() override {
    browser.reset();
    bridge.reset();
    front.reset();
  }

  std::string path(const std::string& name) const { return (door.path() / name).string(); }
  std::string log() const { return door.read("vorantis.log"); }
  Page page() {
    const json value = browser->evaluate(kPageScreen);
    Page p;
    if (!value.is_object()) return p;
    p.line = value.value("line", "");
    p.status = value.value("status", "");
    // xterm.js numbers the colours the ANSI way (1 red, 4 blue), the console the DOS way (1 blue).
    const auto dos = [](int ansi) { return std::array{0, 4, 2, 6, 1, 5, 3, 7}[ansi & 7] | (ansi & 8); };
    for (const auto& cell : value["cells"]) p.screen.push_back({cell[0].get<char32_t>(), dos(cell[1]), dos(cell[2])});
    return p;
  }
  // Waits until the page shows one of `screens`; its index, or -1 (with what the page showed).
  int waitForScreen(const std::vector<Screen>& screens, Page* last = nullptr) {
    int found = -1;
    Page p;
    eventually([&] {
      p = page();
      for (std::size_t i = 0; i < screens.size() && found < 0; ++i)
        if (p.screen == screens[i]) found = static_cast<int>(i);
      return found >= 0;
    });
    if (last) *last = p;
    return found;
  }
  // A file of `bytes` in the test's directory, for the oracle.
  std::string bytesFile(const std::string& name, const std::string& bytes) const {
    door.write(name, bytes);
    return path(name);
  }
  // The door's screens of the rotation: the logo, then the prompt lines in turn on row 23, over
  // two rounds (a short line leaves what a longer one drew).
  std::vector<Screen> rotationScreens() const {
    const std::string prompts = door.read("ansi/prompt.a1");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < prompts.size();) {
      const std::size_t end = std::min(prompts.find('\r', at), prompts.size());
      lines.push_back(prompts.substr(at, end - at));
      at = end + (prompts.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    const int count = std::stoi(lines.at(0));
    std::vector<std::string> files = {path("ansi/logo.a1")};
    std::vector<Screen> screens;
    for (int turn = 0; turn < 2 * count; ++turn) {
      files.push_back(bytesFile("turn" + std::to_string(turn), "\x1b[23;1H" + lines.at(1 + turn % count)));
      screens.push_back(doorScreen(files));
    }
    return screens;
  }
  // The notice with the overlay `name` at column 6, row 17 (the sample vorantis.cfg).
  Screen choiceScreen(const std::string& name) const {
    const std::string overlay = door.read("ansi/" + name);
    const std::size_t end = overlay.find("\r\n");
    const std::string second = overlay.substr(end + 2, overlay.find('\r', end + 2) - end - 2);
    return doorScreen({path("ansi/vorantis.ans"),
                       bytesFile("overlay-" + name, "\x1b[17;6H" + overlay.substr(0, end) + "\x1b[18;6H" + second)});
  }
  void pressSpace() { browser->press(" ", " ", 32); }
  // Presses until the rotation has ended and `notice` has begun (its top rows are drawn): a key
  // that comes while a prompt line is being sent is taken by that send, as with any caller, so
  // each press waits a moment for the screen to change.
  bool endRotation(const Screen& notice) {
    const auto begun = [&](const Screen& screen) {
      return screen.size() == notice.size() && std::equal(notice.begin(), notice.begin() + 3 * 80, screen.begin());
    };
    for (int tries = 0; tries < 30; ++tries) {
      pressSpace();
      for (const auto until = Clock::now() + std::chrono::milliseconds(700); Clock::now() < until;) {
        if (begun(page().screen)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    return false;
  }
  void pressEnter() { browser->press("Enter", "\r", 13); }

  TempDir door;
  std::string webDir = VORANTIS_WEB_DIR;  // what websockify serves
  int telnetPort = 0, webPort = 0;
  std::unique_ptr<Child> front, bridge;
  std::unique_ptr<Browser> browser;
};

}  // namespace

TEST_F(WebCall, TheCallerSeesEveryScreenCellExactAndLogsOnToTheBoard) {
  ASSERT_NO_FATAL_FAILURE(call());
  const std::vector<Screen> rotation = rotationScreens();
  Page seen;
  std::set<int> turns;
  const auto deadline = Clock::now() + kPatience;
  while (turns.size() < 3 && Clock::now() < deadline) {
    const int turn = waitForScreen(rotation, &seen);
    ASSERT_GE(turn, 0) << "the logo and a prompt line, as the door draws them; the page showed\n"
                       << differences(seen.screen, rotation[0]) << log();
    turns.insert(turn % (static_cast<int>(rotation.size()) / 2));
  }
  EXPECT_GE(turns.size(), 3u) << "the prompt lines rotate";
  // xterm.js's own answer to the probe, through the page as bytes.
  EXPECT_NE(log().find("ANSI DETECTED"), std::string::npos) << log();

  const Screen logOn = choiceScreen("pos1.ans"), logOff = choiceScreen("pos2.ans");
  ASSERT_TRUE(endRotation(logOn));
  ASSERT_EQ(waitForScreen({logOn}, &seen), 0) << differences(seen.screen, logOn);
  pressSpace();
  ASSERT_EQ(waitForScreen({logOff}, &seen), 0) << differences(seen.screen, logOff);
  pressSpace();
  ASSERT_EQ(waitForScreen({logOn}, &seen), 0) << differences(seen.screen, logOn);
  pressEnter();
  ASSERT_TRUE(eventually([&] { return page().shows("WELCOME TO THE BOARD"); })) << page().text(0);
  EXPECT_NE(log().find("USER CHOOSES TO LOGON"), std::string::npos) << log();
  EXPECT_EQ(page().line, "open");
}

// A logo that is not among the samples: every glyph (0xFF, the telnet escape, included), bold on
// the screen's own light grey, a clear screen without a cursor placement and a row of exactly 80
// characters before its CR LF (DOS homes and wraps at once: an empty row follows), and every
// colour. Then a log off.
TEST_F(WebCall, GlyphsAndColoursOfAnyScreenAreRightAndALogOffHangsUp) {
  std::string logo = "\x1b[0m\x1b[5;5Hgone\x1b[2J";
  for (int byte = 1; byte < 256; ++byte) {
    // The controls a terminal acts on, and the end-of-file mark that ends a screen.
    if (byte == 7 || (byte >= 8 && byte <= 13) || byte == 26 || byte == 27) continue;
    if (byte % 64 == 0) logo += "\r\n";
    logo += static_cast<char>(byte);
  }
  logo += "\r\n\x1b[0mplain \x1b[1mbold \x1b[0;7mreverse\x1b[0m" + std::string(80 - 18, '-') + "\r\n";
  for (int bold = 0; bold < 2; ++bold)
    for (int bg = 40; bg <= 47; ++bg, logo += "\r\n")
      for (int fg = 30; fg <= 37; ++fg)
        logo +=
            "\x1b[0;" + std::string(bold ? "1;" : "") + std::to_string(fg) + ";" + std::to_string(bg) + "m\xDB\xB1x";
  door.write("ansi/logo.a1", logo);
  ASSERT_NO_FATAL_FAILURE(call());
  const std::vector<Screen> rotation = rotationScreens();
  Page seen;
  ASSERT_GE(waitForScreen(rotation, &seen), 0) << differences(seen.screen, rotation[0]);

  const Screen logOn = choiceScreen("pos1.ans"), logOff = choiceScreen("pos2.ans");
  ASSERT_TRUE(endRotation(logOn));
  ASSERT_EQ(waitForScreen({logOn}, &seen), 0) << differences(seen.screen, logOn);
  pressSpace();
  ASSERT_EQ(waitForScreen({logOff}, &seen), 0) << differences(seen.screen, logOff);
  pressEnter();
  const Screen goodbye = doorScreen({path("ansi/goodbye.ans")});
  ASSERT_EQ(waitForScreen({goodbye}, &seen), 0) << differences(seen.screen, goodbye);
  // The door hangs up: a log off, not a dropped line.
  ASSERT_TRUE(eventually([&] { return page().line == "closed"; })) << page().line << ": " << page().status;
  EXPECT_NE(page().status.find("The board hung up."), std::string::npos) << page().status;
  EXPECT_NE(log().find("USER CHOOSES TO LOGOFF"), std::string::npos) << log();
  EXPECT_TRUE(eventually([&] { return door.read("stderr.txt").find("front-door: caller=127.0.0.1 outcome=logged-off status=99") != std::string::npos; }))
      << door.read("stderr.txt");
}

TEST_F(WebCall, ALostConnectionIsADroppedLineAndThePageDoesNotRedial) {
  ASSERT_NO_FATAL_FAILURE(call());
  ASSERT_TRUE(eventually([&] { return page().line == "open"; })) << page().status;
  bridge->stop(SIGKILL);  // the bridge dies with the call on it: no close frame, as on a lost line
  ASSERT_TRUE(eventually([&] { return page().line == "dropped"; })) << page().line << ": " << page().status;
  EXPECT_NE(page().status.find("The line dropped"), std::string::npos) << page().status;
  // No call of its own, even once the bridge is back.
  startBridge();
  ASSERT_TRUE(eventually([&] { return listening(webPort); }));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(page().line, "dropped");
}

TEST_F(WebCall, APageWithoutXtermJsSaysWhatIsMissing) {
  webDir = path("web");
  fs::copy(VORANTIS_WEB_DIR, webDir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove(webDir + "/xterm");
  ASSERT_NO_FATAL_FAILURE(call());
  ASSERT_TRUE(eventually([&] { return page().line == "broken"; })) << page().line << ": " << page().status;
  EXPECT_NE(page().status.find("node-xterm"), std::string::npos) << page().status;
}
