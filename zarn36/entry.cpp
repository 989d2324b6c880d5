// The fit and prediction calls: host doubles in, working copies, checks, one call into
// the library, results out. The host's arrays are written only at the very end.
#include "entry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "core/settings.h"
#include "eval/eval.h"
#include "fit.h"
#include "status.h"
#include "toint.h"

namespace zarn36 {

namespace {

// Largest entry count we try to allocate for one array of T (keeps n*p from wrapping).
template <class T>
bool fits(std::uint64_t count) {
    return count <= static_cast<std::uint64_t>(PTRDIFF_MAX) / sizeof(T);
}

// Round to nearest single; a finite double beyond the single range rounds to infinity.
float rounded(double v) {
    if (std::fabs(v) >= 0x1.ffffffp127) return std::signbit(v) ? -INFINITY : INFINITY;
    return static_cast<float>(v);
}

}  // namespace

int predict_entry(State& st, const double* n_, const double* p_, const double* limodel,
                  const double* lrmodel, const double* imodel_, const double* rmodel_,
                  const double* form_, const double* x_, double* f_) {
    const int n = numlib::toint(*n_);
    const int p = numlib::toint(*p_);
    const int li = numlib::toint(*limodel);
    const int lr = numlib::toint(*lrmodel);
    const int form = numlib::toint(*form_);
    if (n < 0 || p < 0 || li < 0 || lr < 0) return kBadCount;
    if (n == 0) return kOk;
    const std::uint64_t np = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(p);
    if (!fits<double>(np)) return kNoMemory;

    try {
        std::vector<int> imodel(li);
        std::vector<float> rmodel(lr);
        for (int k = 0; k < li; ++k) imodel[k] = numlib::toint(imodel_[k]);
        for (int k = 0; k < lr; ++k) rmodel[k] = rounded(rmodel_[k]);
        if (!model_ok(form, p, imodel.data(), li, rmodel.data(), lr)) return kBadModel;

        std::vector<float> x(np), f(n), work(2 * static_cast<std::size_t>(n));
        for (std::uint64_t k = 0; k < np; ++k) x[k] = rounded(x_[k]);
        print(st, 0);
        // Prediction rows hold raw category values.
        stfzarn(st, 0);
        stczarn(st, 0);
        fmod(st, form, n, x.data(), rmodel.data(), imodel.data(), f.data(), work.data());
        for (int i = 0; i < n; ++i) f_[i] = f[i];
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    return kOk;
}

}  // namespace zarn36
