// Partial dependence: the average prediction over data rows while one or two variables run
// over a grid, shared among threads with the same values at any count.
#ifndef SPLINE_PDEP_H
#define SPLINE_PDEP_H

#include <cstddef>
#include <functional>
#include <vector>

#include "model.h"

namespace spline {

// The model at rows of x (one vector per predictor) in one form (1 linear, 2 cubic), as
// the host predicts it.
using PredictFn = std::function<std::vector<double>(const std::vector<std::vector<double>>&, int)>;

// Rows 0..n-1 when n <= limit or limit is 0, else limit rows evenly spaced over them.
std::vector<std::size_t> sample_rows(std::size_t n, std::size_t limit);

// Weighted average prediction over the given rows of t with the variables vars (1-based)
// set to each grid point: at[h][k] is the value of vars[h] at point k. Probabilities are
// averaged instead of log-odds when probability is set. Rows of zero total weight count
// equally. With threads > 1 predict is called from that many threads at once; the values
// do not depend on it.
std::vector<double> partial_dependence(const Training& t, const std::vector<std::size_t>& rows,
                                       const std::vector<int>& vars,
                                       const std::vector<std::vector<double>>& at,
                                       const PredictFn& predict, int form, bool probability,
                                       int threads = 1);

// A predictor's grid: points over the data range of an ordinal one (a unit range around a
// single value), the training values of a categorical one.
struct Grid {
    bool categorical = false;
    std::vector<double> values;
    double lo = 0, hi = 0;  // data range
};
Grid grid(const Forms& f, const Training& t, int v, int points);

// The rows of t with every predictor and the weight finite.
std::vector<std::size_t> complete_rows(const Training& t);

}  // namespace spline

#endif
