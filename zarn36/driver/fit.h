// The fit driver and the sizes it needs.
#ifndef ZARN36_DRIVER_FIT_H
#define ZARN36_DRIVER_FIT_H

#include <cstddef>
#include <cstdlib>
#include <new>

#include "state.h"

namespace zarn36 {

// Lengths of the working arrays a fit needs (entries, not bytes).
struct FitNeeds {
    std::size_t rwork, dwork, iwork;  // work arrays
    std::size_t rmodel, imodel;       // the whole model record, its largest possible size
};

// A work array of count zeros (float, double or int). The system hands out its zero pages
// as they are first touched, by the workers that touch them, instead of the calling
// thread filling it up front; a page never touched is never made. Throws std::bad_alloc
// when the memory cannot be had.
template <class T>
class WorkArray {
public:
    explicit WorkArray(std::size_t count)
        : p_(static_cast<T*>(std::calloc(count == 0 ? 1 : count, sizeof(T)))) {
        if (p_ == nullptr) throw std::bad_alloc();
    }
    ~WorkArray() { std::free(p_); }
    WorkArray(const WorkArray&) = delete;
    WorkArray& operator=(const WorkArray&) = delete;
    T* data() const { return p_; }

private:
    T* p_;
};

// What a fit of these data needs; x is the working copy (n x p, column-major).
FitNeeds fitneeds(const State& st, int n, int p, const float* x, int nk, int mi, const int* lx);

// Fits the model into rmodel/imodel (sized by fitneeds). Returns kOk, kNoPredictor when
// no predictor can enter, or kSpreadTooLarge when the pass ended without a term because
// y varies too widely for its criteria (the constant model is returned in both cases).
int zarn(State& st, int n, int p, float* x, float* y, float* w, int nk, int mi, const int* lx,
         float* rmodel, int* imodel, float* rwork, double* dwork, int* iwork);

// Workers a fit of n observations and nk basis functions makes: the count asked for
// (st.workers.threads, or ZARN36_THREADS when that is 0) when its work, n nk for each
// pass and each trial fit of sample reuse, reaches st.workers.min_work; else 1 (none).
int fit_workers(const State& st, int n, int nk);

// Replaces the cubic form of a fitted record by the constant one: cub0 the weighted mean
// of y (its log-odds for il > 0), no family (fam holds just the end mark) and cub, fcat,
// fsub and fvar all 0.
void dropcubic(int n, const float* y, const float* w, int il, float* rmodel, int* imodel);

}  // namespace zarn36

#endif
