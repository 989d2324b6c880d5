// Prediction intervals of least-squares models: the standard error of the fitted mean from
// the least-squares fit on the chosen basis, and the spread of new observations from a model
// of the size of out-of-fold residuals, so that intervals widen where the data are noisier.
#ifndef SPLINE_INTERVAL_H
#define SPLINE_INTERVAL_H

#include <vector>

#include "fit.h"
#include "model.h"

namespace spline {

// Fills m.spread from the training rows t: 5-fold out-of-fold residuals (every fifth row
// held out, the model refitted on the rest with m's settings), a model of their absolute
// size with m's predictors, nk and mi, and each form's (X'WX)^-1 with the residual variance.
void fit_spread(const Library& lib, Model& m, const Forms& f, const Training& t);

struct Intervals {
    std::vector<double> fit, se, lower, upper;
};

// The prediction, the standard error of the fitted mean and the interval at the given level
// (0 < level < 1) at the rows of x (the model's numbers) in one form.
Intervals predict_intervals(const Library& lib, const Model& m, const Forms& f,
                            const std::vector<std::vector<double>>& x, int form, double level);

// The standard normal quantile of p, 0 < p < 1.
double normal_quantile(double p);

}  // namespace spline

#endif
