// Evaluation of a model record. Array arguments point at position 1 of their part.
#ifndef ZARN36_MODEL_EVAL_H
#define ZARN36_MODEL_EVAL_H

#include <cmath>

#include "toint.h"

namespace zarn36 {

struct State;

// An index stored in a single-precision model field: truncation of value + 0.1 (single
// precision). NaN or a value out of int range decodes as INT32_MIN.
inline int decode(float v) { return numlib::toint(static_cast<float>(v + 0.1f)); }
// A signed variable index: truncation of |value| + 0.1.
inline int decode_var(float v) { return decode(std::fabs(v)); }

// Basis function m at row i of the coded fit data x (n rows), factors only.
float phi(int m, int i, int n, const float* x, const float* tb, const float* ctab);

// Converts the linear form's knots and coefficients back to data units, in place.
void orgpl(const float* centre, const float* scale, int p, int nk, float* tb, const float* ctab);

// Converts every knot block and cubic coefficient of the cubic form back to data units.
void orgpc(const float* centre, const float* scale, const int* fsub, const int* fvar, float* cub);

// Converts row j of one knot block (nt rows, l factors on vars) and its coefficient.
void scpc(const float* centre, const float* scale, int j, int l, int nt, const int* vars,
          float* block, float* coef);

// Evaluates the model: m = 1 the linear form, any other m the cubic form. work is not
// read (the evaluators need no scratch of the caller's).
void fmod(const State& st, int m, int n, const float* x, const float* rmodel, const int* imodel,
          float* f, float* work);

// The same on host rows: each value of x rounded to single precision as it is read (no
// copy of x is made), each result widened into f.
void fmod(const State& st, int m, int n, const double* x, const float* rmodel, const int* imodel,
          double* f);

// The linear form at every row of x (n rows).
void fzarn(const State& st, int n, const float* x, int nk, float lin0, const float* tb,
           const float* ctab, float* f);

// The cubic form at every row of x (n rows); work is not read, as in fmod.
void czarn(const State& st, int n, const float* x, const float* ctab, const int* fam,
           const int* fcat, const int* fsub, const int* fvar, float cub0, const float* cub,
           float* f, float* work);

// Replaces every nonzero t(i) by the product of the l cubic factors of function j.
void que(int j, int l, int nt, const int* vars, int n, const float* x, const float* block,
         float* t);

// One truncated-cubic factor: side knots a, b around the central knot t.
float cue(float x, float a, float t, float b, float q, float c);

// Category code 1..nc of raw value x of categorical variable v, 0 when x is not listed.
int icat(float x, int v, const float* ctab);

// Whether the form selected by `form` can be evaluated from this record on rows of p
// columns without reading outside the li entries of imodel and lr of rmodel.
bool model_ok(int form, int p, const int* imodel, int li, const float* rmodel, int lr);

// Category-code switches: 1 = categorical columns of x hold codes, 0 = raw values.
void stfzarn(State& st, int flag);
void stczarn(State& st, int flag);

}  // namespace zarn36

#endif
