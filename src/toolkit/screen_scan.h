#pragma once
// Watches one file's bytes as the door's interpreter draws them, byte by byte, for what a caller
// would see go wrong: UTF-8 text, control bytes drawn as glyphs, sequences the door does not know,
// rows that the door and an xterm-style terminal break differently (ScreenRows), a line that
// leaves the row it belongs on.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "toolkit/finding.h"
#include "toolkit/screen_rows.h"
#include "toolkit/sequence_watch.h"

class ScreenScan {
 public:
  enum class Watch {
    Screen,  // a whole screen: rows past 80 columns, the cursor past row 24
    Row,     // one line that must stay on the row it starts on (a prompt line, an overlay line)
    Text,    // plain text written raw (the notice for callers without ANSI): bytes only, nothing drawn
  };
  ScreenScan(std::string path, Watch watch) : path_(std::move(path)), watch_(watch) {}

  // The file line the next bytes come from. Screens count their own lines (LF, CR LF or a lone CR
  // ends one); a prompt or overlay line is told its line.
  void setLine(int line);
  // Where a Row line is drawn: the cursor is placed there and the line must stay on that row.
  void startRow(int column, int row, const std::string& what);
  // A Screen played where callers' cursor is elsewhere (see ScreenRows::startsElsewhere).
  void startsElsewhere(std::string where, bool doorToo) { rows_.startsElsewhere(std::move(where), doorToo); }
  // One byte to the interpreter, watched.
  void feed(std::uint8_t byte);
  // The findings for what was fed (UTF-8 is judged on all of it), in file order. For a Screen,
  // `covered` and `full80` as ScreenRows::findings takes them.
  std::vector<Finding> finish(const std::string& covered = "", bool full80 = false);
  int line() const { return line_; }
  // The first line that draws a blinking glyph; 0 when none does.
  int blinkLine() const { return blinkLine_; }

 private:
  void add(Severity severity, int line, std::string message);
  void add(std::vector<Finding> more) {
    for (Finding& finding : more) found_.push_back(std::move(finding));
  }
  void judgeUtf8(std::uint8_t byte, int line);
  void countLine(std::uint8_t byte);

  std::string path_;
  Watch watch_;
  std::vector<Finding> found_;
  int line_ = 1;
  bool crPending_ = false;  // a CR was seen; the line ends unless an LF follows
  bool countLines_ = true;

  // UTF-8: valid multi-byte sequences, and high bytes that fit none.
  int utf8Needed_ = 0;
  int utf8Sequences_ = 0;
  int utf8FirstLine_ = 0;
  int utf8SequenceLine_ = 0;
  bool notUtf8_ = false;
  std::uint32_t utf8Code_ = 0;
  int utf8Length_ = 0;

  std::set<std::uint8_t> glyphs_;  // control bytes drawn as glyphs
  int glyphLine_ = 0;
  int blinkLine_ = 0;
  SequenceWatch sequences_;
  ScreenRows rows_;  // Screen

  // Row: the row the line must stay on, and what is drawn there.
  bool wrapped_ = false;  // a glyph in column 80 moved the cursor on to the next row
  bool rowReported_ = false;
  int row_ = 0;
  std::string what_;
};
