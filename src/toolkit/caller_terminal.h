#pragma once
// The caller's end of the line, for the preview: what an xterm-style terminal (PuTTY, xterm, most
// modern terminals) makes of the bytes the door sends. A telnet client's decoding where the link
// speaks telnet, the client's character set (UTF-8, or CP437 translated to its glyphs), and
// Debian's libvterm as the screen: it holds the cursor at column 80 until the next character
// comes, and ignores the sequences it does not know. The screens are read back as DOS cells, so
// that they are drawn in the same CP437 font and 16 colours as the door's own screen.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// An xterm-style caller's screen of 80 columns. The cells are as in a console dump (character,
// attribute, row by row) for `rows` rows, but the attribute's bits 4-7 are the background, 0-15:
// such a terminal has bright backgrounds (SGR 100-107, reverse of a bright colour) and shows blink
// as blinking or not at all, never as a colour. Colours the terminal knows beyond the 16 (24-bit,
// 256-colour) are the nearest of the 16.
struct CallerScreen {
  int rows = 25;
  std::array<std::uint8_t, 4000> cells{};
  std::size_t size() const { return static_cast<std::size_t>(rows) * 160; }
  friend bool operator==(const CallerScreen&, const CallerScreen&) = default;
};

// How the door's line reaches the caller: telnet or raw, UTF-8 or CP437.
struct CallerLineKind {
  bool telnet = false;
  bool utf8 = false;
  bool byName = false;  // fossil.cfg names no encoding: the one an xterm-style terminal's name gets
};

// One libvterm screen of `rows` rows and 80 columns, taking UTF-8 text.
class CallerTerminal {
 public:
  explicit CallerTerminal(int rows);
  ~CallerTerminal();
  CallerTerminal(const CallerTerminal&) = delete;
  CallerTerminal& operator=(const CallerTerminal&) = delete;

  // Blank, the cursor at the top left, the default colours: a caller who has just connected.
  void reset();
  void write(std::string_view text);
  CallerScreen screen() const;

 private:
  struct Vt;
  std::unique_ptr<Vt> vt_;
  int rows_;
  std::string held_;  // an ESC or ESC [ that ended a write
};

// The caller's client: decodes what comes down the line and hands the text to each terminal.
class CallerEnd {
 public:
  // Terminals of these heights, in this order.
  CallerEnd(CallerLineKind kind, const std::vector<int>& rows);
  ~CallerEnd();
  CallerEnd(const CallerEnd&) = delete;
  CallerEnd& operator=(const CallerEnd&) = delete;

  CallerLineKind kind() const { return kind_; }
  // Bytes as they come off the line.
  void receive(const std::uint8_t* bytes, std::size_t count);
  // A new caller: blank terminals, a fresh telnet client, the kept text forgotten.
  void reset();
  CallerScreen screen(std::size_t terminal) const { return terminals_[terminal]->screen(); }
  // From now on, keep the text the terminals are given (for a test to give another emulator).
  void keepText() { keep_ = true; }
  const std::string& keptText() const { return kept_; }

 private:
  struct Telnet;
  void takeData(const char* bytes, std::size_t count);

  CallerLineKind kind_;
  std::unique_ptr<Telnet> telnet_;
  std::vector<std::unique_ptr<CallerTerminal>> terminals_;
  std::string text_;  // reused on every receive
  bool keep_ = false;
  std::string kept_;
};
