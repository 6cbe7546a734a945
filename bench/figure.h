#pragma once
// One row of the table that scripts/bench prints: a figure, our value and the yardstick's
// measured in the same run, their ratio, the goal for the ratio and whether it holds. Each
// benchmark prints its own report as well; scripts/bench collects these lines (they begin
// with "figure" and a tab) from all of them.

#include <cstdio>
#include <string>

namespace corvane::bench {

enum class Goal { atMost, atLeast };

/// Prints the row; `ours` and `yardstick` are shown as given (with their units).
inline void printFigure(const std::string& figure, const std::string& ours, const std::string& yardstick, double ratio,
                        Goal goal, double limit)
{
    const bool holds = goal == Goal::atMost ? ratio <= limit : ratio >= limit;
    std::printf("figure\t%s\t%s\t%s\t%.2f\t%s %.2f\t%s\n", figure.c_str(), ours.c_str(), yardstick.c_str(), ratio,
                goal == Goal::atMost ? "<=" : ">=", limit, holds ? "yes" : "NO");
    std::fflush(stdout);
}

/// A number with its unit, e.g. number(812.4, "ms") -> "812.4 ms".
inline std::string number(double value, const char* unit, int decimals = 1)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, value, unit);
    return text;
}

} // namespace corvane::bench
