// A fitted model written as one self-contained C function of its predictors.
#ifndef SPLINE_CEXPORT_H
#define SPLINE_CEXPORT_H

#include <string>

#include "model.h"

namespace spline {

// form 1: the piecewise-linear form, otherwise the piecewise-cubic form. The function
// computes in single precision as the library does, so it returns the same values.
std::string export_c(const Model& m, const Forms& f, int form, const std::string& name);

// A C identifier made from a column name.
std::string c_identifier(const std::string& s);

}  // namespace spline

#endif
