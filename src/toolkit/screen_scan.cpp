/*
 * Plays a file's bytes through the door's interpreter and collects findings about them. feed()
 * takes one byte at a time, compares the cursor before and after it, and passes the result on to
 * the sequence checks and then either to the whole-screen follower or to the check of a single
 * row; in text mode nothing is drawn. The interpreter and its console are shared state, so other
 * drawing between two bytes would upset the comparison. finish() adds what can be judged only at
 * the end and sorts it all by line.
 */
#include "toolkit/screen_scan.h"

#include <algorithm>
#include <cstdio>

#include "display/ansi_interpreter.h"
#include "display/console.h"
#include "display/console_writer.h"
#include "toolkit/quoted_text.h"
#include "toolkit/terminal_kinds.h"

namespace {

constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kCr = 13;

// A control byte the interpreter draws as its glyph (BEL, BS, HT, LF, VT, FF and CR act instead;
// ESC starts a sequence; 26 ends a screen).
bool controlGlyph(std::uint8_t byte) { return byte < 0x20 && !(byte >= 7 && byte <= 13) && byte != 26 && byte != 27; }

std::string hex(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

}  // namespace

// Turns counting off: later bytes are reported at this line whatever line ends they hold.
void ScreenScan::setLine(int line) {
  line_ = line;
  crPending_ = false;
  countLines_ = false;
}

// Begins the check of one row, for which feed() then reports at most one finding.
void ScreenScan::startRow(int column, int row, const std::string& what) {
  row_ = row;
  what_ = what;
  wrapped_ = false;
  rowReported_ = false;
  // moveCursor() takes bytes, and a cast would turn 256 into 0; a place out of range leaves the
  // cursor where it is.
  if (column >= 1 && column <= 255 && row >= 1 && row <= 255) {
    moveCursor(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
  }
}

void ScreenScan::add(Severity severity, int line, std::string message) {
  found_.push_back({path_, line, severity, std::move(message)});
}

void ScreenScan::feed(std::uint8_t byte) {
  // A CR not followed by LF ends a line too, but that shows only at the next byte, which already
  // belongs to the new line. In CR LF the LF does the counting.
  if (countLines_ && crPending_ && byte != kLf) ++line_;
  crPending_ = false;
  const int line = line_;
  judgeUtf8(byte, line);
  if (controlGlyph(byte)) {
    if (glyphs_.empty()) glyphLine_ = line;
    glyphs_.insert(byte);
  }
  if (watch_ == Watch::Text) {
    countLine(byte);
    return;
  }

  // Asked before the byte is played, as playing it changes the answer: the m of ESC[1m comes with
  // a sequence pending and is no glyph.
  const bool idle = emulatorState().pendingSequence.empty();
  const bool glyph = idle && (byte >= 0x20 || controlGlyph(byte) || byte == 26);
  const int column = cursorColumn();
  const int row = cursorRow();
  sequences_.before(byte);
  emulateChar(byte);
  // command() is read only after this call, so that it speaks of the byte just played.
  sequences_.after(byte, line);
  const int newColumn = cursorColumn();
  const int newRow = cursorRow();
  // ESC[2J (the door homes the cursor on it) and FF clear the door's whole screen.
  if (byte == 12 || (sequences_.command() == 'J' && newColumn == 1 && newRow == 1)) sequences_.screenCleared();
  if (glyph && (consoleScreen().attribute & 0x80) && blinkLine_ == 0) blinkLine_ = line;

  if (watch_ == Watch::Screen) {
    rows_.step({byte, line, glyph, sequences_.command(), column, row, newColumn, newRow});
  } else if (row_ > 0 && !rowReported_) {
    // For text of 81 glyphs from column 1, the 80th sets wrapped_ without a finding, and the 81st
    // is reported here. Text of exactly 80 passes, except on row 25.
    if (glyph && wrapped_) {
      rowReported_ = true;
      add(Severity::Warning, line,
          what_ + " runs past column 80 once drawn: it wraps onto row " + std::to_string(row_ + 1));
    } else if (glyph && column == kScreenColumns && row == kScreenRows) {
      rowReported_ = true;
      add(Severity::Warning, line,
          what_ +
              " reaches column 80 of row 25: the door's screen, as a DOS-style terminal, moves on to the next "
              "row at once and scrolls up a row, where " + kXtermWrap + " holds the cursor at column 80 and does "
              "not scroll");
    } else if (newRow != row_ && !(glyph && column == kScreenColumns) && !wrapped_) {
      rowReported_ = true;
      add(Severity::Warning, line, what_ + " moves the cursor off row " + std::to_string(row_) + " or scrolls");
    }
    // A glyph in column 80 moves the door's cursor on; only a glyph after it draws on the next row.
    if (glyph && column == kScreenColumns) {
      wrapped_ = true;
    } else if (newColumn != column || newRow != row) {
      // A move takes the cursor away from the wrap, while a colour sequence leaves it there and
      // the next glyph still counts as running over.
      wrapped_ = false;
    }
  }
  countLine(byte);
}

void ScreenScan::judgeUtf8(std::uint8_t byte, int line) {
  // UTF-8 is judged on the whole file: CP437 art often holds a valid pair by chance, but hardly
  // ever nothing but valid sequences.
  if (byte >= 0x80 && utf8Needed_ > 0 && (byte & 0xC0) == 0x80) {
    // For 0xC3 0xA9 the lead byte leaves 3, and 3 << 6 | 0x29 is 0xE9.
    utf8Code_ = (utf8Code_ << 6) | (byte & 0x3Fu);
    if (--utf8Needed_ == 0) {
      // The smallest code for each length in bytes, which rejects overlong forms: 0xC0 0x80 gives
      // 0, below 0x80. Surrogates and codes past 0x10FFFF are refused as well.
      static constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
      const bool valid =
          utf8Code_ >= kShortest[utf8Length_] && utf8Code_ <= 0x10FFFF && !(utf8Code_ >= 0xD800 && utf8Code_ <= 0xDFFF);
      if (!valid) notUtf8_ = true;
      if (valid && utf8Sequences_++ == 0) utf8FirstLine_ = utf8SequenceLine_;
    }
  } else {
    if (utf8Needed_ > 0) notUtf8_ = true;  // a sequence cut short
    utf8Needed_ = 0;
    if (byte >= 0x80) {
      if ((byte & 0xE0) == 0xC0) {
        utf8Needed_ = 1;
      } else if ((byte & 0xF0) == 0xE0) {
        utf8Needed_ = 2;
      } else if ((byte & 0xF8) == 0xF0) {
        utf8Needed_ = 3;
      } else {
        // A continuation byte with no lead before it, or a byte from 0xF8 up; one such byte
        // settles it for the whole file.
        notUtf8_ = true;
      }
      utf8Length_ = utf8Needed_ + 1;
      // Keeps the lead byte's own bits: mask 0x1F with one byte to follow, 0x0F with two, 0x07
      // with three.
      utf8Code_ = byte & (0x3Fu >> utf8Needed_);
      utf8SequenceLine_ = line;
    }
  }
}

// Runs after the byte has been judged, so a line feed belongs to the line it ends.
void ScreenScan::countLine(std::uint8_t byte) {
  if (!countLines_) return;
  if (byte == kLf) ++line_;
  if (byte == kCr) crPending_ = true;
}

// Appends to found_, so a second call would add the same findings again.
std::vector<Finding> ScreenScan::finish(const std::string& covered, bool full80) {
  add(sequences_.findings(path_));
  if (watch_ == Watch::Screen) add(rows_.findings(path_, covered, full80));
  if (!glyphs_.empty()) {
    std::string bytes;
    for (const std::uint8_t byte : glyphs_) bytes += (bytes.empty() ? "" : ", ") + hex(byte);
    std::string message =
        glyphs_.size() == 1
            ? "byte " + bytes + " is drawn as a glyph: many terminals show nothing for it"
            : "bytes " + bytes + " are drawn as glyphs (the first here): many terminals show nothing for them";
    if (glyphs_.count(0x11) || glyphs_.count(0x13)) message += ", and 0x11 and 0x13 are XON and XOFF on serial lines";
    add(Severity::Warning, glyphLine_, message);
  }
  // The file ended in the middle of a sequence.
  if (utf8Needed_ > 0) notUtf8_ = true;
  if (utf8Sequences_ > 0 && !notUtf8_) {
    found_.push_back({path_, utf8FirstLine_, Severity::Warning,
                      "the file holds UTF-8 text: callers get each such character as two to four CP437 glyphs"});
  }
  // Stable, so findings on the same line stay in the order they were added.
  std::stable_sort(found_.begin(), found_.end(), [](const Finding& a, const Finding& b) { return a.line < b.line; });
  return found_;
}
