// A fitted model as code of other languages than C: one SQL expression, one Python function.
#ifndef SPLINE_EXPORT_H
#define SPLINE_EXPORT_H

#include <string>

#include "model.h"

namespace spline {

// form 1: the piecewise-linear form, otherwise the piecewise-cubic form. Standard SQL (CASE,
// arithmetic, IN lists; the columns by their quoted names); NULL for a row missing a
// predictor the model uses, unless the model fills it in.
// A model of a response family gives its mean (EXP, math.exp), or with link its linear
// predictor, from its refitted coefficients.
std::string export_sql(const Model& m, const Forms& f, int form, bool link = false);
// A function of the predictors using only the language itself; None for a missing
// predictor the model uses, unless the model fills it in.
std::string export_python(const Model& m, const Forms& f, int form, const std::string& name,
                          bool link = false);

// A Python identifier made from a column name.
std::string py_identifier(const std::string& s);

}  // namespace spline

#endif
