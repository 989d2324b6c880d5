// The fit driver's internals: the work-array partition and the length of ctab.
#ifndef ZARN36_DRIVER_DRIVER_H
#define ZARN36_DRIVER_DRIVER_H

#include <cstddef>

namespace zarn36 {

// 1-based positions of the parts of the three work arrays.
struct Partition {
    std::size_t basis;    // rwork: basis values, a entries (also the sample-reuse record)
    std::size_t scratch;  // rwork: scratch of the cubic and logistic stages
    std::size_t centre;   // rwork: p
    std::size_t scale;    // rwork: p
    std::size_t folds;    // rwork: 2n + 4 nk, sample reuse only
    std::size_t rlen;     // rwork entries needed
    std::size_t proj;     // dwork: projection vectors
    std::size_t dlen;     // dwork entries needed
    std::size_t ilen;     // iwork entries needed
};

// The partition for these sizes; nc_max is the largest category count (0 without
// categorical predictors). Sizes saturate at SIZE_MAX.
Partition partition(long long n, long long p, long long nk, long long nc_max, bool reuse);

// Length of ctab from the tb columns 1..nk whose variable lies in 1..p.
int lcm(int p, int nk, const float* tb, const float* ctab);

}  // namespace zarn36

#endif
