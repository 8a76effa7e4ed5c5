/*
 * Keeps two cursors for one stream of bytes, the door's as the caller reports it and an
 * xterm-style one worked out here, and turns the places where they part into warnings. step() must
 * get the bytes in the order they were drawn, since each is judged by what earlier ones left
 * behind: a held cursor, a full row, a cursor not yet placed. It counts each kind of trouble and
 * keeps the file line of the first. findings() only reads these totals, so it comes after the last
 * byte.
 */
#include "toolkit/screen_rows.h"

#include <algorithm>

#include "toolkit/terminal_kinds.h"

namespace {

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kVt = 11;
constexpr std::uint8_t kFf = 12;
constexpr std::uint8_t kCr = 13;
constexpr int kLastTabStop = 72;  // a tab from here on goes to the next row

const char* const kXterm = kXtermWrap;

std::string rows(int n) { return n == 1 ? "a row" : std::to_string(n) + " rows"; }

bool cursorMove(std::uint8_t command) { return command >= 'A' && command <= 'D'; }
// Commands after which step() copies the door's new position to the xterm-style cursor outright,
// instead of adding the door's movement to it.
bool placesCursor(std::uint8_t command) { return command == 'H' || command == 'f' || command == 'J' || command == 'u'; }

}  // namespace

void ScreenRows::step(const Step& s) {
  const bool lf = s.byte == kLf, cr = s.byte == kCr;
  const bool tab = s.byte == kTab, backspace = s.byte == kBackspace;
  lastLine_ = s.line;

  // Where the caller's cursor is when the art starts drawing.
  if (s.command == 'H' || s.command == 'f' || s.command == 'u') {
    // A placement puts both cursors at a known spot, so what was drawn from is no longer in doubt.
    unplaced_ = unhomed_ = false;
  } else if (s.command == 'J' && s.newColumn == 1 && s.newRow == 1) {
    // ESC[2J matters only when the cursor may be away from the top left: from column 5, row 3 the
    // door goes home and an xterm-style terminal stays, while from column 1, row 1 both end in the
    // same place.
    if (unplaced_ || s.column != 1 || s.row != 1) unhomed_ = true;
    unplaced_ = false;
  }
  if (s.glyph) {
    if (unplaced_ && unplacedLine_ == 0) unplacedLine_ = s.line;
    if (!unplaced_ && unhomed_ && unhomedLine_ == 0) unhomedLine_ = s.line;
    // Only the first glyph after the doubt arises is judged; a later ESC[2J can raise unhomed_
    // again, but the first line found is kept.
    unplaced_ = unhomed_ = false;
  }

  // The xterm-style terminal: it wraps only when the next glyph comes.
  bool xtermScroll = false;
  // On row 25 the cursor stays where it is and the screen scrolls instead; xtermScroll tells the
  // end of step() that this byte did it.
  const auto down = [&] {
    if (xtermRow_ == kScreenRows) {
      xtermScroll = true;
    } else {
      ++xtermRow_;
    }
  };
  // Its own column: where the door draws a sequence it does not know as text, the xterm-style
  // terminal takes the sequence and draws nothing, so the two columns part.
  const bool sequenceText = !s.glyph && s.command == 0 && s.byte >= 0x20 && s.byte != 0x7F;
  // Read before the glyph is applied below, which clears or sets xtermHolds_ for the next byte.
  const bool xtermWraps = s.glyph && xtermHolds_;
  if (s.glyph) {
    // Glyphs 1 to 79 of a row bring the column to 80 and the 80th only sets the hold. The 81st
    // first goes to column 1 of the next row, is drawn there and leaves the cursor at column 2.
    if (xtermHolds_) xtermHolds_ = false, xtermColumn_ = 1, down();
    if (xtermColumn_ == kScreenColumns)
      xtermHolds_ = true;
    else
      ++xtermColumn_;
  } else if (lf) {
    xtermHolds_ = false;
    // Row 25 is past the bottom of a terminal of 24 rows: it scrolls there.
    if (xtermRow_ == kScreenRows - 1 && row25EndLine_ == 0) row25EndLine_ = s.line;
    // Comes after the row 24 test, because it changes the row tested.
    down();
  } else if (cr) {
    xtermHolds_ = false;
    xtermColumn_ = 1;
  } else if (placesCursor(s.command) || s.byte == kFf || s.byte == kVt) {
    xtermHolds_ = false;
    // On ESC[2J this takes the door's home position too; that an xterm-style terminal would stay
    // put is followed by unhomed_ alone.
    xtermRow_ = s.newRow;
    xtermColumn_ = s.newColumn;
  } else if (sequenceText) {
    // drawn on the door's screen only
  } else if (tab) {
    // Stops at columns 9, 17, ... 73 and 80, never on to the next row.
    xtermHolds_ = false;
    // From column 1 this gives 9, from 72 it gives 73, and from 73 on it gives 81, cut to 80.
    xtermColumn_ = std::min(kScreenColumns, (xtermColumn_ - 1) / 8 * 8 + 9);
    // The count goes up only for a tab that lands differently, and the details are those of the
    // first. From column 1 the door stops at 8 and the other terminal at 9, so even that tab
    // counts.
    if ((s.newColumn != xtermColumn_ || s.newRow != s.row) && tabs_++ == 0) {
      tabLine_ = s.line;
      tabDoorColumn_ = s.newRow != s.row ? 0 : s.newColumn;
      tabXtermColumn_ = xtermColumn_;
    }
  } else if (s.newRow != s.row || s.newColumn != s.column || cursorMove(s.command) || tab || backspace) {
    xtermHolds_ = false;
    // The door's movement is added to the other cursor's own position, as the two may already be
    // apart. After a full row 5 the door is at column 1 of row 6; ESC[3C takes it to column 4,
    // while the xterm-style cursor, at column 80 of row 5, is clamped there.
    xtermRow_ = std::clamp(xtermRow_ + s.newRow - s.row, 1, kScreenRows);
    xtermColumn_ = std::clamp(xtermColumn_ + s.newColumn - s.column, 1, kScreenColumns);
  }

  // After a full row: a glyph starts the next row as meant; a line end or a move does not.
  if (afterFullRow_) {
    // Bytes that match no branch here, such as those of a colour sequence, leave afterFullRow_
    // set, so a full row, ESC[0m and then a line end still count as a full row with a line end.
    if (s.glyph) {
      afterFullRow_ = false;
      // Wider than 80 columns on every terminal, not only by sequence text the door draws.
      if (xtermWraps && runsOn_++ == 0) runsOnLine_ = s.line;
    } else if (lf || cr) {
      // Cleared by the first of CR and LF, so a CR LF pair counts once. The line reported is that
      // of the full row, not of the line end.
      afterFullRow_ = false;
      if (rowEnds_++ == 0) rowEndLine_ = fullRowLine_;
    } else if (cursorMove(s.command) || tab || backspace) {
      afterFullRow_ = false;
      if (rowMoves_++ == 0) rowMoveLine_ = fullRowLine_, rowMove_ = s.command ? s.command : s.byte;
    } else if (placesCursor(s.command) || s.byte == kFf || s.byte == kVt) {
      // An absolute placement lands both cursors on the same cell, so there is nothing to report.
      afterFullRow_ = false;
    }
  }
  // Must follow the block above: the glyph in column 80 would otherwise clear the mark it has just
  // set.
  if (s.glyph && s.column == kScreenColumns) {
    afterFullRow_ = true;
    fullRowLine_ = s.line;
  }

  if (s.glyph) {
    // Rows count from 1 and slot 0 is unused. The first line to draw on a row keeps it until the
    // screen is cleared or scrolls.
    if (rowLine_[s.row] == 0) rowLine_[s.row] = s.line;
    if (s.row == kScreenRows && row25Line_ == 0) row25Line_ = s.line;
  }
  // A cleared screen shows nothing of the earlier lines, so remaining() must not name them.
  if (s.byte == kFf || (s.command == 'J' && s.newColumn == 1 && s.newRow == 1)) rowLine_.fill(0);

  // The three ways a byte on row 25 pushes the door's screen up: a line feed, a glyph in column
  // 80, and a tab from the last stop on.
  const bool doorScroll =
      s.row == kScreenRows && (lf || (s.glyph && s.column == kScreenColumns) || (tab && s.column >= kLastTabStop));
  if (doorScroll) {
    if (doorScrolls_++ == 0) doorScrollLine_ = s.line;
    // The door scrolls as it draws the cell, while the xterm-style terminal merely holds its
    // cursor; this case has a warning of its own.
    if (s.glyph && !xtermScroll && lastCellLine_ == 0) lastCellLine_ = s.line;
    // Done after rowLine_ has taken in this glyph, so that its line moves up to row 24 along with
    // the row it was drawn on.
    scrolled();
  }
  if (xtermScroll && xtermScrolls_++ == 0) xtermScrollLine_ = s.line;
}

void ScreenRows::scrolled() {
  // Row 2's line moves to row 1 and so on up to row 25, which is then empty. Copying forwards is
  // right here because the target starts before the source.
  std::copy(rowLine_.begin() + 2, rowLine_.end(), rowLine_.begin() + 1);
  rowLine_[kScreenRows] = 0;
}

// What the door's screen still shows of the file once it has scrolled.
std::string ScreenRows::remaining() const {
  int first = 0, last = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    if (rowLine_[row] == 0) continue;
    if (first == 0 || rowLine_[row] < first) first = rowLine_[row];
    last = std::max(last, rowLine_[row]);
  }
  if (first <= 1) return "its top rows are lost";
  return first == last ? "only line " + std::to_string(first) + " remains on it"
                       : "only lines " + std::to_string(first) + "-" + std::to_string(last) + " remain on it";
}

std::vector<Finding> ScreenRows::findings(const std::string& path, const std::string& covered, bool full80) const {
  std::vector<Finding> found;
  const auto add = [&](int line, std::string message) {
    found.push_back({path, line, Severity::Warning, std::move(message)});
  };
  // The scrolls that only the door's screen makes. Thirteen full rows with line ends put the 13th
  // on its row 25, where column 80 and the line end scroll once each: 2, against 0 for the
  // xterm-style cursor, then on row 14.
  const int doorOnly = doorScrolls_ - xtermScrolls_;
  const std::string off = covered.empty() ? "" : ", and " + covered + " lands on other art than drawn for";

  // The three branches give one cause for the door's extra scrolls, the likeliest first: empty
  // rows after full ones, then the last cell of row 25, then whatever else did it. So the same
  // scrolls are not reported twice.
  if (rowEnds_ > 0) {
    std::string message =
        "line " + std::to_string(rowEndLine_) + " reaches column 80 and a line end follows" +
        (rowEnds_ == 2  ? " (so does 1 more)"
         : rowEnds_ > 2 ? " (so do " + std::to_string(rowEnds_ - 1) + " more)"
                        : "") +
        ": the door's screen, as a DOS-style terminal, moves to the next row as soon as column 80 is drawn, so the "
        "line end leaves an empty row after " +
        (rowEnds_ > 1 ? "each" : "it") + ", where " + kXterm + " holds the cursor at column 80 and leaves none";
    if (doorOnly > 0) {
      message += "; the door's screen so runs past row 25 and scrolls up " + rows(doorScrolls_) + " (" +
                 (xtermScrolls_ > 0 ? "an xterm-style one " + rows(xtermScrolls_) : "an xterm-style one not at all") +
                 "): " + remaining() + off;
    }
    add(rowEndLine_, message + " (leave out the line end after a row that reaches column 80)");
  } else if (doorOnly > 0 && lastCellLine_ > 0) {
    add(lastCellLine_,
        "the 80th cell of row 25 is drawn here: the door's screen, as a DOS-style terminal, moves on to the next row "
        "at once and scrolls up a row (" +
            std::string(kXterm) + " holds the cursor at column 80 and does not), so its top row is lost and the rest " +
            "is drawn a row higher" + (covered.empty() ? "" : ", and " + covered + " lands a row lower on the art") +
            " (leave column 80 of row 25 empty)");
  } else if (doorOnly > 0) {
    add(doorScrollLine_, "the door's screen, as a DOS-style terminal, scrolls up " + rows(doorOnly) + " here, where " +
                             kXterm + " does not: " + remaining() + off);
  }
  if (xtermScrolls_ > 0) {
    // remaining() describes the door's screen, so its line numbers hold for every terminal only
    // when the door did not scroll further than the others.
    add(xtermScrollLine_, "the screen runs past row 25 here: every terminal scrolls it up " + rows(xtermScrolls_) +
                              ", so " + (doorOnly > 0 ? std::string("its top rows are lost") : remaining()) + off);
  }
  // This warning and the next exclude each other through row25Line_, and neither is given once the
  // door's screen has scrolled, since the warnings above then cover row 25.
  if (doorScrolls_ == 0 && row25Line_ == 0 && row25EndLine_ > 0) {
    add(row25EndLine_,
        "a line end here takes the cursor from row 24 to row 25: a caller whose terminal has 24 rows (a client whose "
        "status line takes one) sees the screen scroll up a row (leave out the line end after row 24)");
  }
  if (doorScrolls_ == 0 && row25Line_ > 0) {
    add(row25Line_,
        "the screen draws on row 25 here: a caller whose terminal has 24 rows (a client whose status line takes one) "
        "sees it scroll up a row");
  }
  if (rowMoves_ > 0) {
    // rowMove_ holds a command letter from A to D or the byte 8 or 9, so the two kinds cannot be
    // confused.
    const std::string move = rowMove_ == kTab ? "a tab"
                             : rowMove_ == kBackspace
                                 ? "a backspace"
                                 : "a cursor move (ESC[n" + std::string(1, static_cast<char>(rowMove_)) + ")";
    add(rowMoveLine_, "line " + std::to_string(rowMoveLine_) + " reaches column 80 and " + move +
                          " follows: the door's screen, as a DOS-style terminal, is on the next row by then, but " +
                          kXterm +
                          " holds the cursor at column 80 and moves it from there, so the rows after it are drawn out "
                          "of place on such a terminal (write blanks for the move)");
  }
  if (unplacedLine_ > 0) {
    add(unplacedLine_, std::string("the screen draws here before it places the cursor: ") +
                           (doorToo_ ? "the door's screen and every caller's" : "every caller's terminal") +
                           " draws it from " + startsElsewhere_ +
                           (doorToo_ ? "" : ", where the door's own screen starts at the top left") +
                           " (start the screen with ESC[2J ESC[H)");
  } else if (unhomedLine_ > 0) {
    // unhomed_ can be set without startsElsewhere() having been called, hence the test for an
    // empty description.
    add(unhomedLine_, std::string("ESC[2J comes before this with no cursor placement after it: the door's screen, as a "
                                  "DOS-style terminal, puts the cursor at the top left on ESC[2J, where ") +
                          kXtermHome + " clears the screen and leaves the cursor where it was" +
                          (startsElsewhere_.empty() ? "" : " (" + startsElsewhere_ + ")") +
                          ", so the screen is drawn from there (put ESC[H after ESC[2J)");
  }
  if (tabs_ > 0) {
    add(tabLine_, "a tab here takes the door's screen " +
                      (tabDoorColumn_ == 0 ? std::string("to the next row") : "to column " + std::to_string(tabDoorColumn_)) +
                      " (its tabs stop at columns 8, 16, ... 72, and from there go on to the next row), where a caller's "
                      "terminal (PuTTY, xterm, xterm.js, the door's web page) stops at column " +
                      std::to_string(tabXtermColumn_) + " (at 9, 17, ... 73 and 80)" +
                      (tabs_ > 1 ? " (" + std::to_string(tabs_) + " such tabs, the first here)" : "") +
                      ", so what follows is drawn in other places on the two (write blanks instead of tabs)");
  }
  // Needs both kinds of row in one file: when no full row has a line end, running on is taken as
  // the way the art is meant to wrap.
  if (runsOn_ > 0 && rowEnds_ > 0 && !full80) {
    add(runsOnLine_,
        "a row is wider than 80 columns here: it runs on onto the next row on every terminal (the file ends its other "
        "full rows with a line end)");
  }
  return found;
}
