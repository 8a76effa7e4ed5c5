#pragma once
// A fixture for the local interpreter: a blank console, the interpreter's reset state and a test
// clock. Feeds are written with '`' for ESC ("`[1;31m"), so a hex escape never swallows the
// character after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/ansi_interpreter.h"
#include "display/console.h"
#include "display/console_writer.h"
#include "support/fake_os.h"

inline std::string withEsc(std::string bytes) {
  for (char& c : bytes) {
    if (c == '`') c = '\x1b';
  }
  return bytes;
}

// Cells from `column` on, on `row`, expected to show `text`; attribute -1 checks the bytes only.
struct CellRun {
  int column, row;
  std::string text;
  int attribute = -1;
};

// One case of a table: bytes fed from the reset state, then the cursor and cells expected.
struct ScreenCase {
  const char* name;
  std::string input;
  int column, row;  // the cursor afterwards
  std::vector<CellRun> cells;
};

class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetConsole();
    resetEmulator();
  }
  void TearDown() override {
    resetConsole();
    resetEmulator();
  }

  static void feed(const std::string& bytes) {
    for (char c : withEsc(bytes)) emulateChar(static_cast<std::uint8_t>(c));
  }
  static const Cell& cell(int column, int row) { return consoleScreen().at(column, row); }

  // Runs every case from the reset state.
  static void runCases(const std::vector<ScreenCase>& cases) {
    for (const ScreenCase& c : cases) {
      SCOPED_TRACE(c.name);
      resetConsole();
      resetEmulator();
      feed(c.input);
      expectScreen(c.column, c.row, c.cells);
    }
  }

  // Checks the cursor (window-relative, as the console reports it) and the runs of cells.
  static void expectScreen(int column, int row, const std::vector<CellRun>& runs) {
    EXPECT_EQ(cursorColumn(), column) << "cursor column";
    EXPECT_EQ(cursorRow(), row) << "cursor row";
    for (const CellRun& run : runs) {
      const std::string bytes = withEsc(run.text);
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int x = run.column + static_cast<int>(i);
        const Cell& c = cell(x, run.row);
        EXPECT_EQ(c.ch, static_cast<std::uint8_t>(bytes[i])) << "character at column " << x << ", row " << run.row;
        if (run.attribute >= 0) {
          EXPECT_EQ(c.attribute, run.attribute) << "attribute at column " << x << ", row " << run.row;
        }
      }
    }
  }

  FakeOs fakeOs;
};
