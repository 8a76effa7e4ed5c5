/*
 * Builds pseudo-random screens of 24 rows until the asked size is reached. Each step draws a
 * number to choose a colour change, a cursor skip, text or a run of one block, while `column`
 * follows the cursor so that a row's text stops by column 78.
 */
#include "generated_art.h"

#include <algorithm>
#include <random>

namespace bench {

std::string generateArt(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  static const char kBlocks[] = "\xb0\xb1\xb2\xdb\xdc\xdf\xdd\xde\xc4\xcd\xb3\xba\xc9\xbb\xc8\xbc";
  static const char kWords[] = "the dark side of the moon bbs call now 28800 baud node sysop elite ";
  std::string art;
  art.reserve(size + 4096);
  // Checked only between screens, so the result can run past `size` by most of a screen.
  while (art.size() < size) {
    art += below(3) == 0 ? "\x1b[0m\x1b[2J" : "\x1b[2J\x1b[1;1H";
    for (int row = 1; row <= 24; ++row) {
      int column = 1;
      while (column < 79) {
        // Values 4 to 7 take the default, so about half the steps draw blocks.
        switch (below(8)) {
          case 0:
            art += "\x1b[" + std::to_string(below(2)) + ";" + std::to_string(30 + below(8)) + "m";
            break;
          case 1:
            art += "\x1b[" + std::to_string(40 + below(8)) + "m";
            break;
          case 2: {
            // At column 75 the bound is min(8, 4), so the skip is 1 to 4 and `column` reaches 79
            // at most.
            const int skip = 1 + below(std::min(8, 79 - column));
            art += "\x1b[" + std::to_string(skip) + "C";
            column += skip;
            break;
          }
          case 3: {
            const int n = 1 + below(std::min(12, 79 - column));
            // The - 1 leaves out the literal's closing zero byte.
            for (int i = 0; i < n; ++i) art += kWords[below(sizeof kWords - 1)];
            column += n;
            break;
          }
          default: {
            const int n = 1 + below(std::min(10, 79 - column));
            const char block = kBlocks[below(sizeof kBlocks - 1)];
            art.append(static_cast<std::size_t>(n), block);
            column += n;
          }
        }
        if (below(60) == 0) art += "\x1b[" + std::to_string(1 + below(24)) + ";" + std::to_string(column) + "H";
      }
      if (below(10) == 0) art += "\x1b[K";
      art += "\r\n";
    }
    art += "\x1b[0m";
  }
  return art;
}

}  // namespace bench
