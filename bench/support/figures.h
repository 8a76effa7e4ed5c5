// How the benchmarks print a figure: beside its baseline from the same run, as a ratio.
#pragma once

#include <string>
#include <vector>

namespace bench {

// "what: 12.3 unit; baseline (name) 4.56 unit: 2.70x baseline [goal]"
void printFigure(const std::string& what, double value, const std::string& unit, const std::string& baselineName,
                 double baseline, const std::string& goal = "");
// A figure without a baseline (a count, a check).
void printFact(const std::string& what, const std::string& value);

double percentile(std::vector<double> values, double fraction);  // 0 for none

}  // namespace bench
