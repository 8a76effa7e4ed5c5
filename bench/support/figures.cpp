/*
 * Prints benchmark results as aligned lines, flushed one by one so that they show at once even
 * through a pipe, and picks percentiles from samples.
 */
#include "figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {

namespace {

std::string number(double value) {
  char text[64];
  const double size = std::fabs(value);
  const bool whole = value == std::floor(value);
  // 123.4 prints as 123, 2.5 as 2.50, 3 as 3 and 0.01234 as 0.0123.
  std::snprintf(text, sizeof text, size >= 100 || whole ? "%.0f" : size >= 1 ? "%.2f" : "%.3g", value);
  return text;
}

}  // namespace

void printFigure(const std::string& what, double value, const std::string& unit, const std::string& baselineName,
                 double baseline, const std::string& goal) {
  std::string ratio;
  // A baseline of 0 cannot be divided by, so words replace the ratio.
  if (baseline > 0)
    ratio = number(value / baseline) + "x baseline";
  else
    ratio = value > 0 ? "baseline is 0" : "same as baseline";
  std::printf("%-52s %10s %-6s | %s %s %s | %s%s%s\n", (what + ":").c_str(), number(value).c_str(), unit.c_str(),
              baselineName.c_str(), number(baseline).c_str(), unit.c_str(), ratio.c_str(),
              goal.empty() ? "" : " | goal ", goal.c_str());
  std::fflush(stdout);
}

void printFact(const std::string& what, const std::string& value) {
  std::printf("%-52s %s\n", (what + ":").c_str(), value.c_str());
  std::fflush(stdout);
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Rounds to the nearest index: ten values at 0.95 give 0.95 * 9 + 0.5 = 9.05, so index 9, the
  // largest.
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

}  // namespace bench
