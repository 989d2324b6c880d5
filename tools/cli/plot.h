// SVG pictures of a model's effects. By default partial dependence: the average prediction
// over the data rows while one variable (a curve, both forms on one plot) or a pair (a
// heat map per form) runs over its range. Optionally each term group's own contribution.
#ifndef CLI_PLOT_H
#define CLI_PLOT_H

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "model.h"
#include "pdep.h"

namespace cli {

using namespace spline;

struct PlotOptions {
    bool contributions = false;  // each group's own terms instead of partial dependence
    std::size_t rows = 500;      // rows averaged over (evenly spaced when more); 0: all
    int threads = 1;             // threads that share the predictions
};

// Writes the plots into dir (created if needed) and returns the file paths. One file per
// group of one or two variables, named groupK_VAR[_VAR2].svg after the group's place in
// the report. With partial dependence a group of more variables gives a map per pair of
// its variables that no other plot shows, and a variable without a group of its own a
// curve var_VAR.svg; with contributions such a group is skipped with a line on notes.
std::vector<std::string> write_plots(const Model& m, const Forms& f, const Training& t,
                                     const PredictFn& predict, const std::string& dir,
                                     const PlotOptions& o, std::ostream& notes);

// One axis of a heat map: its grid points, and whether they are categories.
struct GridAxis {
    std::vector<double> points;
    bool categorical = false;
};

// For each cell (i * b.points.size() + j) of a map, whether no data row (xa[r], xb[r]) lies
// within a tenth of the ranges of it: distance measured with each ordinal axis scaled to
// 0..1, a categorical axis needing the same category.
std::vector<bool> far_from_data(const GridAxis& a, const GridAxis& b, const std::vector<double>& xa,
                                const std::vector<double>& xb);

// Tick positions between lo and hi at a step of 1, 2 or 5 times a power of ten.
std::vector<double> ticks(double lo, double hi, int target = 6);

// A round number to take off the labels of ticks t when they lie far from 0 for their
// step (then named in the axis title); 0 when the labels are short as they are.
double tick_offset(const std::vector<double>& t);

// Text of a tick at the given step: as many digits as tell neighbouring ticks apart.
std::string tick_text(double v, double step);

}  // namespace cli

#endif
