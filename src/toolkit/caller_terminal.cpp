#include "toolkit/caller_terminal.h"

#include <libtelnet.h>
#include <vterm.h>

#include <algorithm>
#include <limits>

#include "display/cp437.h"

namespace {

constexpr int kColumns = 80;

// The 16 colours as a VGA text screen shows them, by DOS number (blue is 1, red 4).
constexpr std::uint8_t kDosRgb[16][3] = {{0, 0, 0},      {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                         {170, 0, 0},    {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                         {85, 85, 85},   {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                         {255, 85, 85},  {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
// ANSI colour numbers (red is 1, blue 4) to DOS ones.
constexpr std::uint8_t kDosOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::uint8_t nearestDosColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  int best = 0;
  int bestDistance = std::numeric_limits<int>::max();
  for (int i = 0; i < 16; ++i) {
    const int r = red - kDosRgb[i][0], g = green - kDosRgb[i][1], b = blue - kDosRgb[i][2];
    const int distance = r * r + g * g + b * b;
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return static_cast<std::uint8_t>(best);
}

}  // namespace

struct CallerTerminal::Vt {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  // The screen as last read, and the rows written since: a prompt line's picture reads row 23
  // again, not the whole screen.
  CallerScreen shown;
  int dirtyFrom = 0, dirtyTo = 0;

  void dirty(int from, int to) {
    if (dirtyFrom == dirtyTo) {
      dirtyFrom = from;
      dirtyTo = to;
    } else {
      dirtyFrom = std::min(dirtyFrom, from);
      dirtyTo = std::max(dirtyTo, to);
    }
  }
  void readRow(int row);

  // A DOS colour number for one of the cell's colours; `fallback` for the terminal's default.
  std::uint8_t dosColour(VTermColor colour, bool foreground, std::uint8_t fallback) const {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return fallback;
    if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
      const std::uint8_t index = colour.indexed.idx;
      return static_cast<std::uint8_t>(kDosOfAnsi[index & 7] | (index & 8));
    }
    vterm_screen_convert_color_to_rgb(screen, &colour);
    return nearestDosColour(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
  }
};

CallerTerminal::CallerTerminal(int rows) : vt_(std::make_unique<Vt>()), rows_(rows) {
  vt_->vt = vterm_new(rows, kColumns);
  vterm_set_utf8(vt_->vt, 1);
  // Answers to the art's own queries (ESC[6n, ESC[c) go nowhere.
  vterm_output_set_callback(vt_->vt, [](const char*, std::size_t, void*) {}, nullptr);
  vt_->screen = vterm_obtain_screen(vt_->vt);
  vt_->state = vterm_obtain_state(vt_->vt);
  // Damage is gathered into one rectangle until the screen is read; scrolling counts as damage.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.damage = [](VTermRect rect, void* user) {
      static_cast<Vt*>(user)->dirty(rect.start_row, rect.end_row);
      return 1;
    };
    return c;
  }();
  vterm_screen_set_callbacks(vt_->screen, &callbacks, vt_.get());
  vterm_screen_set_damage_merge(vt_->screen, VTERM_DAMAGE_SCREEN);
  vt_->shown.rows = rows;
  reset();
}

CallerTerminal::~CallerTerminal() { vterm_free(vt_->vt); }

void CallerTerminal::reset() {
  held_.clear();
  vterm_screen_reset(vt_->screen, 1);
  vterm_screen_flush_damage(vt_->screen);
  vt_->dirty(0, rows_);
}

// ESC[s and ESC[u save and restore the cursor on xterm-style terminals (xterm, xterm.js, PuTTY) and
// are common in ANSI art; libvterm reads ESC[s as setting left and right margins and ignores
// ESC[u. So they reach it as ESC 7 and ESC 8, which those terminals treat the same; an ESC or
// ESC [ at the end of a write waits for the byte that tells.
void CallerTerminal::write(std::string_view text) {
  std::string joined;
  if (!held_.empty()) {
    joined = held_;
    joined += text;
    held_.clear();
    text = joined;
  }
  const auto pass = [&](std::string_view part) {
    if (!part.empty()) vterm_input_write(vt_->vt, part.data(), part.size());
  };
  std::size_t from = 0;
  for (std::size_t at = text.find('\x1b'); at != std::string_view::npos; at = text.find('\x1b', at + 1)) {
    const std::size_t left = text.size() - at;
    if (left == 1 || (left == 2 && text[at + 1] == '[')) {
      pass(text.substr(from, at - from));
      held_ = text.substr(at);
      return;
    }
    if (text[at + 1] == '[' && (text[at + 2] == 's' || text[at + 2] == 'u')) {
      pass(text.substr(from, at - from));
      pass(text[at + 2] == 's' ? "\x1b" "7" : "\x1b" "8");
      from = at + 3;
      at += 2;
    }
  }
  pass(text.substr(from));
}

CallerScreen CallerTerminal::screen() const {
  vterm_screen_flush_damage(vt_->screen);
  for (int row = std::max(0, vt_->dirtyFrom); row < std::min(rows_, vt_->dirtyTo); ++row) vt_->readRow(row);
  vt_->dirtyFrom = vt_->dirtyTo = 0;
  return vt_->shown;
}

void CallerTerminal::Vt::readRow(int row) {
  VTermScreenCell cell;
  for (int column = 0; column < kColumns; ++column) {
    const std::size_t at = static_cast<std::size_t>(row * kColumns + column) * 2;
    if (!vterm_screen_get_cell(screen, VTermPos{row, column}, &cell)) {
      shown.cells[at] = ' ';
      shown.cells[at + 1] = 0x07;
      continue;
    }
    const char32_t code = cell.chars[0];
    shown.cells[at] = code == 0 ? ' ' : unicodeToCp437(code).value_or('?');
    // Bold shows a dark colour (the default one too) in its bright form, as PuTTY, xterm and
    // the door's web page do; reverse then exchanges the two, brightness and all.
    std::uint8_t foreground = dosColour(cell.fg, true, 7);
    std::uint8_t background = dosColour(cell.bg, false, 0);
    if (cell.attrs.bold && foreground < 8) foreground = static_cast<std::uint8_t>(foreground + 8);
    if (cell.attrs.reverse) std::swap(foreground, background);
    shown.cells[at + 1] = static_cast<std::uint8_t>(foreground | background << 4);
  }
}

struct CallerEnd::Telnet {
  telnet_t* telnet = nullptr;
  ~Telnet() {
    if (telnet != nullptr) telnet_free(telnet);
  }
};

CallerEnd::CallerEnd(CallerLineKind kind, const std::vector<int>& rows) : kind_(kind), telnet_(std::make_unique<Telnet>()) {
  for (const int height : rows) terminals_.push_back(std::make_unique<CallerTerminal>(height));
  reset();
}

CallerEnd::~CallerEnd() = default;

void CallerEnd::reset() {
  for (auto& terminal : terminals_) terminal->reset();
  kept_.clear();
  if (!kind_.telnet) return;
  if (telnet_->telnet != nullptr) telnet_free(telnet_->telnet);
  // A client that agrees to nothing: the door's negotiation is taken out and refused (the
  // refusals go nowhere), IAC IAC is one 0xFF, and the data passes untouched.
  telnet_->telnet = telnet_init(
      nullptr,
      [](telnet_t*, telnet_event_t* event, void* self) {
        if (event->type == TELNET_EV_DATA)
          static_cast<CallerEnd*>(self)->takeData(event->data.buffer, event->data.size);
      },
      0, this);
}

void CallerEnd::receive(const std::uint8_t* bytes, std::size_t count) {
  if (kind_.telnet)
    telnet_recv(telnet_->telnet, reinterpret_cast<const char*>(bytes), count);
  else
    takeData(reinterpret_cast<const char*>(bytes), count);
}

void CallerEnd::takeData(const char* bytes, std::size_t count) {
  std::string_view text(bytes, count);
  if (!kind_.utf8) {
    // A client set to CP437 shows 0x80-0xFF as their glyphs; control bytes stay controls, and the
    // terminal ignores those it does not act on (a DOS screen draws them).
    text_.clear();
    for (const char c : text) {
      const auto byte = static_cast<std::uint8_t>(c);
      if (byte < 0x80)
        text_ += c;
      else
        appendUtf8(text_, cp437ToUnicode(byte));
    }
    text = text_;
  }
  if (keep_) kept_ += text;
  for (auto& terminal : terminals_) terminal->write(text);
}
