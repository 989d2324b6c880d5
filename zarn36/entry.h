// The two host calls of the spline library over an explicit state: conversion of the
// host's doubles, input and model checks, working copies, and the copy back.
#ifndef ZARN36_ENTRY_H
#define ZARN36_ENTRY_H

#include "state.h"

namespace zarn36 {

// Fit: the 23 host arguments in their order. Returns a Status; on any code other than
// kOk and kNoPredictor the host's arrays are untouched.
int fit_entry(State& st, const double* n, const double* p, const double* x, const double* y,
              const double* w, const double* nk, const double* mi, const double* lx,
              double* rmodel, double* imodel, const double* lrmodel, const double* limodel,
              const double* lrwork, const double* ldwork, const double* liwork,
              const double* speed, const double* il, const double* df, const double* nxv,
              const double* seed, const double* fv, const double* ic, const double* ms);

// Prediction: the 9 host arguments in their order. Returns a Status; f is written only
// on kOk.
int predict_entry(State& st, const double* n, const double* p, const double* limodel,
                  const double* lrmodel, const double* imodel, const double* rmodel,
                  const double* form, const double* x, double* f);

}  // namespace zarn36

#endif
