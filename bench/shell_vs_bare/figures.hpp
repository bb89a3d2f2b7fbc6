#pragma once
// The figures of the shell against the bare web view. Each one is measured in pairs, a run of
// the shell and a run of the bare program back to back, so that a machine shared with other
// work slows both alike; it is printed as the median over the pairs with the smallest and the
// largest value in brackets, and its ratio is taken pair by pair.
#include <string>
#include <vector>

namespace ovela::bench {

struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
};

// The median (the mean of the middle two for an even count), smallest and largest value; all
// zero for no values.
Spread spread_of(std::vector<double> values);

// "<median> <unit> [<min>–<max>]" with the given number of decimals (no unit: one blank).
std::string spread_text(const Spread& spread, int decimals, const std::string& unit);

// One figure of both programs; pair i holds shell[i] and bare[i].
struct PairedFigure {
    std::vector<double> shell;
    std::vector<double> bare;

    void add(double shell_value, double bare_value) {
        shell.push_back(shell_value);
        bare.push_back(bare_value);
    }
    bool empty() const { return shell.empty(); }
};

struct FigureFormat {
    std::string unit;
    int decimals = 1;
    bool difference = false;  // also shell - bare, pair by pair (memory)
};

// The lines of one figure, "name: value unit" each:
//   <name>_shell: <median> <unit> [<min>–<max>]
//   <name>_bare: <median> <unit> [<min>–<max>]
//   <name>_ratio: <median> [<min>–<max>]              (shell / bare, pair by pair)
//   <name>_difference: <median> <unit> [<min>–<max>]  (shell - bare, pair by pair; when asked)
// A figure without pairs prints nothing.
std::string figure_lines(const std::string& name, const PairedFigure& figure,
                         const FigureFormat& format);

}  // namespace ovela::bench
