/*
 * Turns paired measurements into printable lines. figure_lines derives a ratio and a difference
 * from each pair, spread_of reduces each series to three numbers, and spread_text formats them.
 */
#include "bench/shell_vs_bare/figures.hpp"

#include <algorithm>
#include <cstdio>

namespace ovela::bench {

Spread spread_of(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // Needs the sorted order: 1, 2, 3, 4 gives (2 + 3) / 2 = 2.5.
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

std::string spread_text(const Spread& spread, int decimals, const std::string& unit) {
    // The blank belongs to the unit, so a ratio without one prints as "2.00 [1.00–3.00]".
    const std::string after = unit.empty() ? "" : " " + unit;
    char text[160];
    std::snprintf(text, sizeof text, "%.*f%s [%.*f\u2013%.*f]", decimals, spread.median,
                  after.c_str(), decimals, spread.min, decimals, spread.max);
    return text;
}

std::string figure_lines(const std::string& name, const PairedFigure& figure,
                         const FigureFormat& format) {
    if (figure.empty()) return {};
    std::vector<double> ratios, differences;
    for (std::size_t i = 0; i < figure.shell.size(); ++i) {
        // Ratios are taken before the median: shell 10, 30, 20 over bare 10, 10, 5 gives 1, 3, 4
        // and so 3, where the medians alone would give 20 / 10 = 2. A bare value of 0 enters the
        // spread as ratio 0.
        ratios.push_back(figure.bare[i] != 0 ? figure.shell[i] / figure.bare[i] : 0);
        differences.push_back(figure.shell[i] - figure.bare[i]);
    }
    const int places = format.decimals;
    std::string lines;
    lines += name + "_shell: " + spread_text(spread_of(figure.shell), places, format.unit) + "\n";
    lines += name + "_bare: " + spread_text(spread_of(figure.bare), places, format.unit) + "\n";
    lines += name + "_ratio: " + spread_text(spread_of(ratios), 2, "") + "\n";
    if (format.difference)
        lines +=
            name + "_difference: " + spread_text(spread_of(differences), 2, format.unit) + "\n";
    return lines;
}

}  // namespace ovela::bench
