// The ncurses presenter. ncurses stays inside this file: its macros (erase, clear, move, timeout,
// OK) collide with ordinary names elsewhere.
//
// Why the set-up is as it is:
// - No alternate screen. A DOS door's last screen stayed on the display after it ended, and the
//   console line that ended a run must still be readable. ncurses has no switch for that, and
//   queues the terminal's "enter alternate screen" string while newterm() runs; so right after
//   newterm() both strings are blanked in the loaded description (later suspends, resumes and
//   endwin() then send nothing), the queued one is flushed and undone with one "exit" string,
//   and the first paint clears the normal screen.
// - use_default_colors(): with explicit default colours endwin() wipes the bottom line of the
//   terminal, which may hold the door's last row. Every cell is painted in an explicit pair, so
//   the door's screen still shows light grey on black whatever the terminal's defaults are.
// - cbreak(), not raw(): Ctrl-C stays a SIGINT, which is the door's Ctrl-Break.
// - typeahead(-1): a paint is never cut short by pending input; the door paints only when the
//   model changed, so a cut paint would stay unfinished.
// - The restore on a signal cannot call ncurses. It writes a byte string prepared in advance
//   (scroll region, attributes, colours, cursor shape, keypad, cursor below the door's screen)
//   and puts back the termios saved before ncurses touched the terminal, as tmux does.
#include "display/terminal_presenter.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <string>
#include <type_traits>

#include "display/cp437.h"
#include "display/key_decoder.h"
#include "platform/os_services.h"
#include "platform/signals.h"

namespace {

// DOS colour order (blue, green, red bits) to curses order (red, green, blue bits).
constexpr int kCursesOfDos[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

constexpr int kTerminalIn = STDIN_FILENO;
constexpr int kTerminalOut = STDOUT_FILENO;
constexpr int kEscapeDelayMs = 25;  // a lone Esc is a key after this long

// Everything the signal-time restore needs, prepared while the host runs. Two sequence slots,
// so that a resize can prepare the next one while a signal may read the current one.
struct SignalRestore {
  std::atomic<bool> armed{false};
  termios saved{};
  std::array<std::array<char, 256>, 2> sequence{};
  std::array<std::size_t, 2> length{};
  std::atomic<int> current{0};
};
SignalRestore signalRestore;
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

bool hostOpen = false;

// ncurses turns SIGWINCH into KEY_RESIZE at its next read; this flag says that read is due.
// Our handler sets it and passes the signal on to the one ncurses installed.
std::atomic<bool> resizeSignalled{false};
struct sigaction cursesResizeAction {};

void onResize(int signalNumber, siginfo_t* info, void* context) {
  resizeSignalled.store(true);
  wakeWaits();  // a waiting door repaints at once
  if ((cursesResizeAction.sa_flags & SA_SIGINFO) != 0) {
    if (cursesResizeAction.sa_sigaction != nullptr) cursesResizeAction.sa_sigaction(signalNumber, info, context);
  } else if (cursesResizeAction.sa_handler != SIG_DFL && cursesResizeAction.sa_handler != SIG_IGN) {
    cursesResizeAction.sa_handler(signalNumber);
  }
}

void chainResizeSignal() {
  struct sigaction ours {};
  ours.sa_sigaction = onResize;
  sigemptyset(&ours.sa_mask);
  ours.sa_flags = SA_SIGINFO | SA_RESTART;
  sigaction(SIGWINCH, &ours, &cursesResizeAction);
  resizeSignalled.store(true);  // one read at once catches a resize from before the chain
}

void unchainResizeSignal() { sigaction(SIGWINCH, &cursesResizeAction, nullptr); }

void writeAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, bytes, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal is gone: nothing more can be shown
    }
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
}

const char* capability(const char* name) {
  char* value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

// Appends a capability's bytes without its padding marks ("$<5>"), which only tputs() acts on.
void append(std::string& out, const char* sequence) {
  if (sequence == nullptr) return;
  for (const char* at = sequence; *at != '\0'; ++at) {
    if (at[0] == '$' && at[1] == '<') {
      if (const char* end = std::strchr(at, '>')) {
        at = end;
        continue;
      }
    }
    out += *at;
  }
}

// The bytes that leave the terminal in its ordinary state with the cursor below the door's
// screen: on row 26 when the terminal is taller than the screen, else on a fresh bottom line.
std::string restoreSequence() {
  std::string out;
  if (const char* region = capability("csr")) append(out, tiparm(region, 0, LINES - 1));
  append(out, capability("sgr0"));
  append(out, capability("op"));
  append(out, capability("cnorm"));
  append(out, capability("rmkx"));
  const int row = std::max(0, std::min(LINES - 1, kScreenRows));
  if (const char* address = capability("cup")) append(out, tiparm(address, row, 0));
  if (LINES <= kScreenRows) out += "\r\n";
  return out;
}

void armSignalRestore() {
  const std::string sequence = restoreSequence();
  const int next = 1 - signalRestore.current.load();
  const std::size_t length = std::min(sequence.size(), signalRestore.sequence[next].size());
  std::memcpy(signalRestore.sequence[next].data(), sequence.data(), length);
  signalRestore.length[next] = length;
  signalRestore.current.store(next);
  signalRestore.armed.store(true);
}

// The locale decides how ncurses writes the glyphs. A plain ASCII locale (no LANG set, common
// under service managers and in containers) on today's terminals is almost always a UTF-8
// terminal that was not told so; any other locale is the operator's choice and is kept.
void chooseLocale() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

class TerminalHost final : public ConsoleHost, public DescriptorWatcher {
 public:
  explicit TerminalHost(SCREEN* screen) : screen_(screen) {
    // What a CP437 byte shows as; a glyph the locale cannot show becomes '?'.
    for (int byte = 0; byte < 256; ++byte) {
      const auto glyph = static_cast<wchar_t>(cp437ToUnicode(static_cast<std::uint8_t>(byte)));
      glyphs_[byte] = ::wcwidth(glyph) == 1 ? glyph : L'?';
    }
    chooseColours();
    chainResizeSignal();
    os().watchDescriptor(kTerminalIn, POLLIN, this);
    armSignalRestore();
  }

  ~TerminalHost() override {
    // The last screen of the run stays on the terminal: paint whatever is still pending.
    present(consoleScreen());
    unchainResizeSignal();
    os().unwatchDescriptor(kTerminalIn);
    const std::string sequence = restoreSequence();
    endwin();
    if (!lost_) writeAll(kTerminalOut, sequence.data(), sequence.size());
    tcsetattr(kTerminalIn, TCSANOW, &signalRestore.saved);
    signalRestore.armed.store(false);  // until here a fatal signal still restores
    delscreen(screen_);
    hostOpen = false;
  }

  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  void present(const ConsoleScreen& screen) override {
    if (lost_) return;
    // Most calls come from idle polls with nothing new to show.
    static_assert(sizeof(Cell) == 2 && std::is_trivially_copyable_v<Cell>);  // compared as bytes
    if (paintedValid_ && screen.cursorX == cursorX_ && screen.cursorY == cursorY_ &&
        std::memcmp(screen.cells.data(), lastScreen_.data(), sizeof lastScreen_) == 0) {
      return;
    }
    lastScreen_ = screen.cells;
    const int shownRows = std::min(LINES, kScreenRows);
    const int shownColumns = std::min(COLS, kScreenColumns);
    bool changed = !paintedValid_;
    for (int row = 0; row < shownRows; ++row) {
      for (int column = 0; column < shownColumns; ++column) {
        const std::size_t index = static_cast<std::size_t>(row * kScreenColumns + column);
        const Cell& cell = screen.cells[index];
        if (paintedValid_ && painted_[index] == cell) continue;
        paintCell(row, column, cell);
        painted_[index] = cell;
        changed = true;
      }
    }
    paintedValid_ = true;

    const bool cursorShown = screen.cursorX <= shownColumns && screen.cursorY <= shownRows;
    if (cursorShown != cursorShown_ || screen.cursorX != cursorX_ || screen.cursorY != cursorY_) {
      changed = true;
    }
    if (!changed) return;
    if (cursorShown != cursorShown_) curs_set(cursorShown ? 1 : 0);
    cursorShown_ = cursorShown;
    cursorX_ = screen.cursorX;
    cursorY_ = screen.cursorY;
    if (cursorShown) wmove(stdscr, screen.cursorY - 1, screen.cursorX - 1);
    wnoutrefresh(stdscr);
    doupdate();
  }

  void readKeys() override {
    if (lost_) return;
    // The key polls come every few milliseconds while the door waits: one poll() answers them
    // when nothing was typed and the size did not change.
    pollfd input{kTerminalIn, POLLIN, 0};
    const bool ready = ::poll(&input, 1, 0) > 0;
    const bool resized = resizeSignalled.exchange(false);
    if (!ready && !resized) return;
    wint_t key = 0;
    for (;;) {
      const int got = wget_wch(stdscr, &key);
      if (got == ERR) break;
      if (got == KEY_CODE_YES) {
        if (key == KEY_RESIZE) {
          repaintAfterResize();
        } else {
          deliverKey(decodeFunctionKey(static_cast<int>(key)));
        }
      } else {
        deliverKey(decodeTypedCharacter(static_cast<char32_t>(key)));
      }
    }
    if (ready && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) hungUp();
  }

  // A key typed while the door waits (or sleeps) is read into the keyboard queue, as the BIOS
  // keyboard interrupt did.
  bool serve() override {
    readKeys();
    return true;
  }

  void beep() override {
    if (!lost_) ::beep();
  }

  // The line is already on the painted screen, which stays on the terminal after the run.
  void showEndingLine(const std::string&) override {}

 private:
  struct Look {
    attr_t attributes = A_NORMAL;
    short pair = 0;
    bool blank = false;  // the glyph would not be visible: paint a space
  };

  void chooseColours() {
    if (has_colors() && start_color() == OK) {
      use_default_colors();
      if (COLORS >= 16 && COLOR_PAIRS > colourPairsNeeded(ColourDepth::Sixteen)) {
        depth_ = ColourDepth::Sixteen;
      } else if (COLORS >= 8 && COLOR_PAIRS > colourPairsNeeded(ColourDepth::Eight)) {
        depth_ = ColourDepth::Eight;
      }
    }
    if (depth_ == ColourDepth::None) return;
    const int foregrounds = depth_ == ColourDepth::Sixteen ? 16 : 8;
    for (int background = 0; background < 8; ++background) {
      for (int foreground = 0; foreground < foregrounds; ++foreground) {
        const int pair = colourPairIndex(foreground, background, depth_);
        if (pair == 0) continue;
        init_pair(static_cast<short>(pair), static_cast<short>(cursesColour(foreground, depth_)),
                  static_cast<short>(cursesColour(background, depth_)));
      }
    }
  }

  Look lookOf(std::uint8_t attribute) const {
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    Look look;
    if ((attribute & 0x80) != 0) look.attributes |= A_BLINK;
    switch (depth_) {
      case ColourDepth::Sixteen:
        look.pair = static_cast<short>(colourPairIndex(foreground, background, depth_));
        break;
      case ColourDepth::Eight:
        look.pair = static_cast<short>(colourPairIndex(foreground, background, depth_));
        if (look.pair == 0) {  // dark on black: dark grey as dim grey, black as nothing
          look.pair = static_cast<short>(colourPairIndex(7, 0, depth_));
          if (foreground == 8) {
            look.attributes |= A_DIM;
          } else {
            look.blank = true;
          }
        } else if (foreground >= 8) {
          look.attributes |= A_BOLD;
        }
        break;
      case ColourDepth::None:
        if (foreground >= 8) look.attributes |= A_BOLD;
        if (background != 0) look.attributes |= A_REVERSE;
        if (foreground == 0 && background == 0) look.blank = true;
        break;
    }
    return look;
  }

  void paintCell(int row, int column, const Cell& cell) {
    const Look look = lookOf(cell.attribute);
    const wchar_t text[2] = {look.blank ? L' ' : glyphs_[cell.ch], L'\0'};
    cchar_t painted{};
    setcchar(&painted, text, look.attributes, look.pair, nullptr);
    // The bottom-right cell answers ERR (the cursor cannot advance) but is painted all the same.
    mvwadd_wch(stdscr, row, column, &painted);
  }

  void repaintAfterResize() {
    paintedValid_ = false;
    clearok(curscr, TRUE);
    armSignalRestore();  // the line below the screen moved
  }

  // A terminal that hung up keeps poll() answering at once; stop watching it so the waits still
  // sleep. In a local run it was the only keyboard, so the run ends as on SIGHUP.
  void hungUp() {
    lost_ = true;
    os().unwatchDescriptor(kTerminalIn);
    if (!remoteRun()) requestBreak();
  }

  SCREEN* screen_;
  ColourDepth depth_ = ColourDepth::None;
  std::array<wchar_t, 256> glyphs_{};
  std::array<Cell, kScreenColumns * kScreenRows> painted_{};     // the visible part, as painted
  std::array<Cell, kScreenColumns * kScreenRows> lastScreen_{};  // the whole model, last seen
  bool paintedValid_ = false;
  bool cursorShown_ = false;
  int cursorX_ = 0;
  int cursorY_ = 0;
  bool lost_ = false;
};

}  // namespace

int cursesColour(int dosColour, ColourDepth depth) {
  const int base = kCursesOfDos[dosColour & 7];
  return depth == ColourDepth::Sixteen && (dosColour & 8) != 0 ? base + 8 : base;
}

int colourPairIndex(int foreground, int background, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::Sixteen:
      return 1 + (foreground & 15) + (background & 7) * 16;
    case ColourDepth::Eight:
      return (foreground & 7) + (background & 7) * 8;  // 0 is dark on black
    case ColourDepth::None:
      break;
  }
  return 0;
}

int colourPairsNeeded(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::Sixteen:
      return 16 * 8;
    case ColourDepth::Eight:
      return 8 * 8 - 1;
    case ColourDepth::None:
      break;
  }
  return 0;
}

std::unique_ptr<ConsoleHost> openTerminalHost() {
  if (hostOpen || !::isatty(kTerminalIn) || !::isatty(kTerminalOut)) return nullptr;
  termios saved{};
  if (tcgetattr(kTerminalIn, &saved) != 0) return nullptr;
  chooseLocale();

  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    std::fputs("vorantis: unknown terminal type; the local screen is not shown\n", stderr);
    return nullptr;
  }
  set_term(screen);
  if (capability("cup") == nullptr) {  // a terminal that cannot place the cursor
    endwin();
    delscreen(screen);
    tcsetattr(kTerminalIn, TCSANOW, &saved);
    std::fputs("vorantis: the terminal cannot place the cursor; the local screen is not shown\n", stderr);
    return nullptr;
  }
  signalRestore.saved = saved;

  // Stay on the normal screen (see the top of this file).
  const char* exitAlternate = capability("rmcup");
  const std::string leaveAlternate = exitAlternate != nullptr ? exitAlternate : "";
  for (const char* name : {"smcup", "rmcup"}) {
    if (char* value = const_cast<char*>(capability(name))) value[0] = '\0';
  }
  doupdate();
  writeAll(kTerminalOut, leaveAlternate.data(), leaveAlternate.size());
  clearok(curscr, TRUE);

  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  typeahead(-1);
  set_escdelay(kEscapeDelayMs);

  // exit() from anywhere skips main's restore; the terminal is put back all the same.
  static const bool restoreAtExit = std::atexit(restoreTerminalNow) == 0;
  (void)restoreAtExit;
  addFatalRestore(restoreTerminalNow);

  hostOpen = true;
  return std::make_unique<TerminalHost>(screen);
}

void restoreTerminalNow() {
  if (!signalRestore.armed.exchange(false)) return;
  const int slot = signalRestore.current.load();
  tcsetattr(kTerminalIn, TCSANOW, &signalRestore.saved);
  writeAll(kTerminalOut, signalRestore.sequence[slot].data(), signalRestore.length[slot]);
}
