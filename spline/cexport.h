// A fitted model written as one self-contained C function of its predictors.
#ifndef SPLINE_CEXPORT_H
#define SPLINE_CEXPORT_H

#include <string>

#include "model.h"

namespace spline {

// form 1: the piecewise-linear form, otherwise the piecewise-cubic form. The function
// computes in single precision as the library does, so it returns the same values. A model
// of a response family gives its mean, or with link its linear predictor, with the steps of
// the host's prediction: the basis in single precision, the sums and the mean in double
// (the mean through the C library's exp).
std::string export_c(const Model& m, const Forms& f, int form, const std::string& name, bool link = false);

// A C identifier made from a column name.
std::string c_identifier(const std::string& s);

}  // namespace spline

#endif
