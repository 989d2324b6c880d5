// The two host entry points: thin wrappers that convert counts and flags.
#include "dllquantile.h"

#include "entry.h"
#include "sync.h"
#include "toint.h"

int dllquantile(double* n, double* p, double* q, double* a, double* b, double* x) {
    // Worker threads only when the host's environment asks for them, read at every call.
    dq::quantiles(numlib::toint(*n), p, q, a, b, x, numlib::env_threads("DLLQUANTILE_THREADS"));
    return 0;
}

int dllsubmat(double* rows, double* cols, double* src, double* ri, double* ci, double* nr,
              double* nc, double* out, double* onecolperrow, double* onerowperrow,
              double* elementwise) {
    using numlib::toint;
    dq::Gather mode = dq::gathermode(toint(*onecolperrow), toint(*onerowperrow), toint(*elementwise));
    dq::submat(toint(*rows), toint(*cols), src, ri, ci, toint(*nr), toint(*nc), out, mode);
    return 0;
}
