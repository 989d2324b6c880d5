// Sample reuse: estimates the knot charge df from held-out data, by cross-validation
// (nxv > 0 folds) or by one test set (every |nxv|-th observation of a random order).
#ifndef ZARN36_REUSE_CVZARN_H
#define ZARN36_REUSE_CVZARN_H

#include <cstdint>

#include "forward/pass.h"
#include "state.h"

namespace zarn36 {

// The fold table, n x 2 in 4-byte slots: column 1 (folds[0 .. n-1]) the weights of the
// current trial fit; column 2 (folds[n .. 2n-1]) the random order of the observation
// numbers 1..n, held as 32-bit integers so that every n stays exact.
std::int32_t fold_obs(const float* folds, int n, int i);  // observation at order position i
void set_fold_obs(float* folds, int n, int i, std::int32_t obs);

// Fills the fold table: column 1 <- w, column 2 <- a random order of 1..n drawn with one
// deviate u per position i = 1..n (k = trunc((n - i + 1) * u + i), swap i and k). A
// negative deviate is used by magnitude and an index past n is taken as n, so k always
// lies in i..n.
void shuffle(State& st, int n, const float* w, float* folds);

// Sets the trial weight of the observation at every order position r, r + nd, ... up to n
// to 0 (out) or back to w (not out); returns the number of positions visited.
int holdout(float* folds, int n, long long r, long long nd, const float* w, bool out);

// Break-even charge of size m in one trial: the df at which models of m - 1 and m terms
// tie under GCV with 1 + m (1 + f df) parameters. a = RSS/W with m terms, b = with m - 1
// terms (V for m = 1); rho = 1 when b / V <= 1e-6. Single precision throughout.
float breakeven(int m, float a, float b, float var, float neff, float f);

// Selection of df from the averaged accumulator (nk x 4, column-major: column 1 the
// break-even charges, column 3 the held-out errors): walks the sizes from nk down to 1,
// keeps only sizes whose charge exceeds every larger size's, gives each the midpoint of
// its charge range and takes the smallest held-out error, ties going to the smaller
// model; the model without basis functions (null error) wins ties with it and then takes
// the largest charge seen. size is the chosen model size, 0 for the null model.
struct Selection {
    float df;
    int size;
};
Selection seldf(int nk, const float* acc, float null_err, float df);

// Adds observation o's squared errors to null_err and to acc(s, 3) for every size s,
// evaluating the kf basis functions of tb at row o into acc(., 4). rec is the trial's
// sample-reuse record (position 1 at rec[0]); x holds the coded fit data (n rows).
void cvmod(int o, int n, const float* x, const float* y, const float* w, int nk, int kf,
           const float* tb, const float* ctab, const float* rec, float& null_err, float* acc);

// Adds c[0..nk-1] to acc[0..nk-1] `times` times in single precision: the bits of the
// repeated additions, in a number of steps bounded by the binades crossed (not by times).
void addrepeat(int nk, float* acc, const float* c, long long times);

// Trial fits the stage makes for nxv on n observations: one per part that holds something
// out and one for all parts past n (nxv > 0), one test set (nxv < 0), none (nxv = 0).
long long trial_fits(int nxv, int n);

struct ReuseResult {
    bool estimated = false;  // false: df was kept
    float df = 0.0f;         // the df in force after the stage
    int size = 0;            // selected model size (0 = no basis function)
    int trials = 0;          // trial fits whose charges entered the average
    float heldout = 0.0f;    // total weight of the held-out observations
    float null_err = 0.0f;   // averaged null error
    int ahead = 0;           // workers that fitted trials ahead (0: one trial at a time)
};

// Runs the stage for st.driver.nxv != 0 and, when an estimate is defined, stores it with
// setdf. The caller passes the pass input of the real fit (in.w the fit weights, in.df the
// current df), the model parts that the trial fits may overwrite (lin0, tb, ctab), the pass
// work areas (wk.bx must hold max(n (nk + 1), (nk + 1)^2 + 4) floats: the trial record is
// read from it), and from rwork position b + 2p the fold table (2n floats) followed by the
// accumulator (4 nk floats). Nothing is allocated.
//
// df is kept (estimated = false) when nxv = 0, when no trial has positive training weight
// (nxv = 1 or -1 hold out everything), when the held-out weight is 0 or not finite, when
// no trial gives finite break-even charges, or when a trial finds no predictor. A trial
// with no training weight is skipped; one whose charges are not all finite (for instance
// a forward model with no nonzero coefficient, f = 0) still adds its held-out errors but
// not its charges, and the charges are averaged over the trials that gave them.
// The sample-reuse flag is switched on for the trial fits and restored afterwards.
// Afterwards lin0, tb, ctab and the work areas hold the last trial's fit; the caller
// builds the real fit's PassInput after this call, with df = st.driver.df.
ReuseResult cvzarn(State& st, const PassInput& in, float& lin0, float* tb, float* ctab,
                   const PassWork& wk, float* folds, float* acc);

}  // namespace zarn36

#endif
