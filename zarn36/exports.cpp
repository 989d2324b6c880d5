// The two exports: thin wrappers over the entry points and the library's one state.
#include "zarn36.h"

#include "entry.h"
#include "state.h"

namespace {

zarn36::State state;

}  // namespace

int _dll_zarn36(double* n, double* p, double* x, double* y, double* w, double* nk, double* mi,
                double* lx, double* rmodel, double* imodel, double* lrmodel, double* limodel,
                double* lrwork, double* ldwork, double* liwork, double* speed, double* il,
                double* df, double* nxv, double* seed, double* fv, double* ic, double* ms) {
    return zarn36::fit_entry(state, n, p, x, y, w, nk, mi, lx, rmodel, imodel, lrmodel, limodel,
                             lrwork, ldwork, liwork, speed, il, df, nxv, seed, fv, ic, ms);
}

int _dll_zarn36_predict(double* n, double* p, double* limodel, double* lrmodel, double* imodel,
                        double* rmodel, double* form, double* x, double* f) {
    return zarn36::predict_entry(state, n, p, limodel, lrmodel, imodel, rmodel, form, x, f);
}
