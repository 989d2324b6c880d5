// The two exports: thin wrappers over the entry points. Each call works on a state of its
// own, made from the process-wide defaults, so calls from several threads at once never
// share anything and give the results of the same calls made one after another.
#include "zarn36.h"

#include "entry.h"
#include "state.h"

namespace {

// The process-wide settings: never written, copied in at the start of every call.
const zarn36::State defaults;

}  // namespace

int _dll_zarn36(double* n, double* p, double* x, double* y, double* w, double* nk, double* mi,
                double* lx, double* rmodel, double* imodel, double* lrmodel, double* limodel,
                double* lrwork, double* ldwork, double* liwork, double* speed, double* il,
                double* df, double* nxv, double* seed, double* fv, double* ic, double* ms) {
    zarn36::State state = defaults;
    return zarn36::fit_entry(state, n, p, x, y, w, nk, mi, lx, rmodel, imodel, lrmodel, limodel,
                             lrwork, ldwork, liwork, speed, il, df, nxv, seed, fv, ic, ms);
}

int _dll_zarn36_predict(double* n, double* p, double* limodel, double* lrmodel, double* imodel,
                        double* rmodel, double* form, double* x, double* f) {
    zarn36::State state = defaults;
    return zarn36::predict_entry(state, n, p, limodel, lrmodel, imodel, rmodel, form, x, f);
}
