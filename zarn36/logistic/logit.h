// Logistic refit of the linear and the cubic form: the terms, knots and side knots stay,
// the constant and the coefficients are refitted by iteratively reweighted least squares
// on the log-odds scale, starting from the least-squares coefficients.
#ifndef ZARN36_LOGISTIC_LOGIT_H
#define ZARN36_LOGISTIC_LOGIT_H

namespace zarn36 {

struct State;

// Work areas of the refit (k = number of columns, at most nk):
//   design  n * (nk + 3) floats: columns 1..k the basis values, k + 1 the previous
//           probabilities, k + 2 the working weights, k + 3 the linear predictor and
//           then the working response;
//   product n floats (logitc only), not overlapping design columns 1..nk;
//   normal  nk * (2 * nk + 3) doubles (leading dimension nk).
// il = 2 weights the rows by w * v^2, any other positive il by w * v, with
// v = p(1 - p) floored at 1e-4 before squaring. A linear predictor below -80 gives p = 0.
// The loop stops after more than 30 passes, or from the second pass on when the mean
// absolute change of the probabilities over all n rows is below 1e-4; the coefficients
// kept are those of the last pass's probabilities. A solve that finds no solution keeps
// the previous pass's coefficients and constant (the start values on the first pass),
// so the next pass repeats the probabilities and the loop ends.
// Without a column the constant c (the weighted mean of y) becomes log(c / (1 - c)):
// -inf for c = 0, +inf for c = 1, NaN for c outside [0, 1].
// Both return the number of passes (0 without a column).

// The log-odds log(c / (1 - c)) of a constant model c, rounded to single precision.
float logodds(float c);

// Refits lin0 and tb(1, m) of the active terms, whose columns are phi of each term.
int logitl(const State& st, int n, const float* x, const float* y, const float* w, int nk,
           int il, float* lin0, float* tb, const float* ctab, float* design, double* normal);

// Refits cub0 and the coefficients in cub of the cubic form left by cubic: one column per
// cubic function (the family's categorical product times its truncated cubics) and per
// purely categorical family, in the order cubic made them.
int logitc(const State& st, int n, const float* x, const float* y, const float* w, int nk,
           int il, const float* ctab, const int* fam, const int* fcat, const int* fsub,
           const int* fvar, float* cub0, float* cub, float* design, float* product,
           double* normal);

}  // namespace zarn36

#endif
