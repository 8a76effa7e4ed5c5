// The prompt lines as the rotation draws them: the door keeps 255 bytes of a line, draws each line
// over the one before it on row 23 without clearing the row, and never resets its interpreter
// between lines, so a sequence cut open at the end of one line is continued by the next.
#include <array>

#include "display/console.h"
#include "display/console_writer.h"
#include "screens/prompt_rotator.h"
#include "screens/screen_player.h"
#include "toolkit/check_context.h"

namespace {

constexpr int kPromptRow = 23;
constexpr std::size_t kKept = ShortText::kCapacity;
constexpr std::size_t kTailShown = 40;

// A prompt line as the file holds it, beyond the 255 bytes the door keeps.
struct FileLine {
  std::size_t length = 0;
  std::string tail;           // the first bytes past the cut
  bool endsClearing = false;  // the line as written ends with ESC[K
};

// The counted lines by the line rule (CR ends a line, an LF right after it belongs to the line
// end, a 0x1A ends the text), streamed, keeping only what the findings quote.
std::vector<FileLine> fileLines(CheckContext& context, const std::string& name, int count) {
  std::vector<FileLine> lines;
  auto file = context.door.open(name);
  if (!file) return lines;
  std::string last;  // the line's last bytes
  FileLine line;
  bool counting = true;  // still in the count line
  const auto endLine = [&] {
    if (counting) {
      counting = false;
    } else {
      line.endsClearing = last.size() >= 3 && last.compare(last.size() - 3, 3, "\x1b[K") == 0;
      lines.push_back(line);
    }
    line = {};
    last.clear();
  };
  for (int byte = file->get(); byte >= 0 && byte != 26 && static_cast<int>(lines.size()) < count; byte = file->get()) {
    if (byte == '\r') {
      if (file->peek() == '\n') file->get();
      endLine();
      continue;
    }
    if (!counting) {
      if (line.length >= kKept && line.tail.size() < kTailShown) line.tail.push_back(static_cast<char>(byte));
      ++line.length;
      last.push_back(static_cast<char>(byte));
      if (last.size() > 3) last.erase(0, 1);
    }
  }
  if (static_cast<int>(lines.size()) < count && (!counting || line.length > 0)) endLine();
  return lines;
}

using Row = std::array<Cell, kScreenColumns>;

Row row23() {
  Row row;
  for (int column = 1; column <= kScreenColumns; ++column) row[column - 1] = consoleScreen().at(column, kPromptRow);
  return row;
}

std::string rowText(const Row& row, int last) {
  std::string text;
  for (int column = 1; column <= last; ++column) text.push_back(static_cast<char>(row[column - 1].ch));
  return text;
}

bool blank(const Cell& cell) { return (cell.ch == ' ' || cell.ch == 0) && (cell.attribute & 0x70) == 0; }

bool endsClearing(const ShortText& text) {
  const std::string_view line = text.view();
  return line.size() >= 3 && line.substr(line.size() - 3) == "\x1b[K";
}

}  // namespace

void checkRotation(CheckContext& context, const std::string& name, const PromptTable& table) {
  const int count = table.count;
  const auto lineOf = [&](int k) { return table.lines[static_cast<std::size_t>(k - 1)]; };
  // The rotation's own steps: the cursor to column 1 of row 23, the line through the interpreter.
  const auto draw = [&](int k) {
    placeCursor(1, kPromptRow);
    emulateText(lineOf(k));
  };
  const std::vector<FileLine> file = fileLines(context, name, table.held);
  const auto cut = [&](int k) { return k <= static_cast<int>(file.size()) && file[k - 1].length > kKept; };

  // Each line alone, from a blank screen: what it draws, and the sequence its cut leaves open.
  std::vector<Row> alone;
  std::vector<std::string> leftOpen;
  for (int k = 1; k <= count; ++k) {
    DoorSandbox::blankScreen();
    draw(k);
    alone.push_back(row23());
    leftOpen.push_back(cut(k) ? emulatorState().pendingSequence.str() : "");
  }
  DoorSandbox::blankScreen();
  for (int k = 1; k <= count; ++k) draw(k);  // one whole turn
  for (int k = 1; k <= count; ++k) {
    draw(k);
    const Row shown = row23();
    const int before = k == 1 ? count : k - 1;
    const std::string line = std::to_string(k);
    int first = 0, last = 0, changed = 0;
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& own = alone[k - 1][column - 1];
      if (own.ch != shown[column - 1].ch) changed = column;
      if (blank(own) && !blank(shown[column - 1])) {
        if (first == 0) first = column;
        last = column;
      }
    }
    const std::string sees = "a caller sees " + quotedText(rowText(shown, last));
    const std::string range = "columns " + std::to_string(first) + "-" + std::to_string(last);
    // A line cut open inside a sequence: the door draws that sequence as text over this one.
    if (!leftOpen[before - 1].empty()) {
      context.add(name, before + 1, Severity::Warning,
                  "prompt line " + std::to_string(before) + " holds " + std::to_string(file[before - 1].length) +
                      " bytes: the door keeps the first 255 and cuts it inside the sequence " +
                      sequenceText(leftOpen[before - 1]) + ", which it keeps open, so its screen draws it as text at " +
                      "the start of the next line, prompt line " + line + ": row 23 shows " +
                      shownText(rowText(shown, std::max(changed, 1))) +
                      " (an xterm-style terminal drops the sequence at the cursor placement before that line)");
      continue;
    }
    if (cut(k)) {
      const FileLine& whole = file[k - 1];
      std::string message = "prompt line " + line + " holds " + std::to_string(whole.length) +
                            " bytes: the door keeps the first 255 and cuts it there";
      if (!leftOpen[k - 1].empty()) continue;  // told at the line after it
      if (whole.endsClearing && !endsClearing(lineOf(k)) && first > 0) {
        message +=
            ", so the ESC[K at its end is lost and it leaves " + range + " of the line before it on row 23: " + sees;
        first = 0;
      } else {
        message +=
            ": " + quotedText(whole.tail) + (whole.length - kKept > whole.tail.size() ? "..." : "") + " is never shown";
      }
      context.add(name, k + 1, Severity::Warning, message + " (shorten it: fewer colour changes)");
    }
    if (first == 0 || k > table.held || count < 2) continue;  // an empty turn is warned about already
    context.add(name, k + 1, Severity::Warning,
                "prompt line " + line + " leaves " + range + " of the line before it on row 23, so " + sees +
                    (endsClearing(lineOf(k)) ? " (write blanks over the columns it skips)"
                                             : " (end the line with ESC[K, or pad it with blanks)"));
  }
}
