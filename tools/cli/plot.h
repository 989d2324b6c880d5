// SVG pictures of a model's term groups: a curve per one-variable group (both forms on
// one plot) and a shaded grid per two-variable group.
#ifndef CLI_PLOT_H
#define CLI_PLOT_H

#include <string>
#include <vector>

#include "model.h"

namespace cli {

// Writes one SVG file per group of one or two variables into dir (created if needed)
// and returns the file paths.
std::vector<std::string> write_plots(const Model& m, const Forms& f, const Training& t,
                                     const std::string& dir);

// Tick positions between lo and hi at a step of 1, 2 or 5 times a power of ten.
std::vector<double> ticks(double lo, double hi, int target = 6);

}  // namespace cli

#endif
