// Evaluation of a model record. Array arguments point at position 1 of their part.
#ifndef ZARN36_EVAL_H
#define ZARN36_EVAL_H

namespace zarn36 {

// Basis function m at row i of the coded fit data x (n rows), factors only.
float phi(int m, int i, int n, const float* x, const float* tb, const float* ctab);

// Converts the linear form's knots and coefficients back to data units, in place.
void orgpl(const float* centre, const float* scale, int p, int nk, float* tb, const float* ctab);

}  // namespace zarn36

#endif
