#pragma once
// Follows a whole screen row by row as the door draws it, beside where an xterm-style terminal
// (PuTTY, xterm.js, most modern terminals) would be, for what makes the two differ. The door's
// screen, like a DOS-style terminal, moves on to the next row as soon as column 80 is drawn; an
// xterm-style terminal holds the cursor at column 80 until the next character. So a line end
// after a full row leaves an empty row on the door's screen only, the 80th cell of row 25 scrolls
// it only, and a cursor move after a full row lands elsewhere on an xterm-style terminal. The door
// also puts the cursor at the top left on ESC[2J, which an xterm-style terminal does not.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "display/console.h"
#include "toolkit/finding.h"

class ScreenRows {
 public:
  // One byte the interpreter took: where the door's cursor was and is, whether the byte was drawn
  // as a glyph, and the command it completed (its final character, or 0).
  struct Step {
    std::uint8_t byte = 0;
    int line = 0;
    bool glyph = false;
    std::uint8_t command = 0;
    int column = 1, row = 1;        // before
    int newColumn = 1, newRow = 1;  // after
  };
  void step(const Step& step);
  // The screen is played where callers' cursor is not at the top left of a blank screen, as the
  // check draws it: `where` says where it is ("where the start-up texts left it"), `doorToo` that
  // the door's own screen has it there as well.
  void startsElsewhere(std::string where, bool doorToo) {
    startsElsewhere_ = std::move(where);
    doorToo_ = doorToo;
    unplaced_ = true;
  }
  // `covered`: what is drawn over the screen afterwards, at which row, for what a scroll does to
  // it ("the overlay at row 17"); empty when nothing is. `full80`: the file says (SAUCE) that its
  // rows are 80 columns wide, so a row that runs on is a full row that wraps as meant.
  std::vector<Finding> findings(const std::string& path, const std::string& covered, bool full80) const;

 private:
  void scrolled();
  std::string remaining() const;

  // The xterm-style terminal's row and column, and whether it holds the cursor at column 80.
  int xtermRow_ = 1, xtermColumn_ = 1;
  bool xtermHolds_ = false;
  // The door drew column 80 and moved on; what comes next decides whether the row was full as
  // meant (a glyph), or a line end or a cursor move follows it.
  bool afterFullRow_ = false;
  int fullRowLine_ = 0;
  int rowEnds_ = 0, rowEndLine_ = 0;  // full rows followed by a line end
  int rowMoves_ = 0, rowMoveLine_ = 0;
  std::uint8_t rowMove_ = 0;         // the first such move's command (C, D, ...) or byte (BS, HT)
  int runsOn_ = 0, runsOnLine_ = 0;
  int tabs_ = 0, tabLine_ = 0;  // tabs that land elsewhere than on an xterm-style terminal
  int tabDoorColumn_ = 0, tabXtermColumn_ = 0;  // the first's (the door's 0: the next row)  // lines that run on past column 80 into the next row
  int doorScrolls_ = 0, doorScrollLine_ = 0;
  int xtermScrolls_ = 0, xtermScrollLine_ = 0;
  int lastCellLine_ = 0;  // the 80th cell of row 25 scrolled the door's screen
  int row25Line_ = 0;     // a glyph was drawn on row 25
  int row25EndLine_ = 0;  // a line end took an xterm-style terminal's cursor from row 24 to 25
  int lastLine_ = 0;
  // Drawing before any placement, where callers' cursor is elsewhere (all terminals), or after an
  // ESC[2J with no placement since (xterm-style ones only).
  std::string startsElsewhere_;
  bool doorToo_ = false;
  bool unplaced_ = false, unhomed_ = false;
  int unplacedLine_ = 0, unhomedLine_ = 0;
  std::array<int, kScreenRows + 1> rowLine_{};  // the file line that first drew on each row
};
