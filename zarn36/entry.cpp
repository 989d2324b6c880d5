// The fit and prediction calls: host doubles in, working copies, checks, one call into
// the library, results out. The host's arrays are written only at the very end.
#include "entry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "driver/fit.h"
#include "model/eval.h"
#include "model/record.h"
#include "settings.h"
#include "status.h"
#include "toint.h"

namespace zarn36 {

namespace {

// Largest entry count we try to allocate for one array of T (keeps n*p from wrapping).
template <class T>
bool fits(std::uint64_t count) {
    return count <= static_cast<std::uint64_t>(PTRDIFF_MAX) / sizeof(T);
}

// A host length used to size a working array: negative counts as 0.
std::size_t length(double v) { return static_cast<std::size_t>(std::max(numlib::toint(v), 0)); }

// Round to nearest single; a finite double beyond the single range rounds to infinity.
float rounded(double v) {
    if (std::fabs(v) >= 0x1.ffffffp127) return std::signbit(v) ? -INFINITY : INFINITY;
    return static_cast<float>(v);
}

// Whether the fitted cubic form is finite on the host's own rows (x, y and w are rounded
// again from the host's arrays into the working copies, which the fit has changed).
bool cubic_finite(const State& st, int n, const double* x_, const double* y_, const double* w_,
                  std::vector<float>& x, std::vector<float>& y, std::vector<float>& w,
                  const std::vector<float>& rmodel, const std::vector<int>& imodel) {
    for (std::size_t k = 0; k < x.size(); ++k) x[k] = rounded(x_[k]);
    for (int i = 0; i < n; ++i) {
        y[i] = rounded(y_[i]);
        w[i] = rounded(w_[i]);
    }
    std::vector<float> f(n), work(2 * static_cast<std::size_t>(n));
    fmod(st, 2, n, x.data(), rmodel.data(), imodel.data(), f.data(), work.data());
    return std::all_of(f.begin(), f.end(), [](float v) { return std::isfinite(v); });
}

// One fit call as the host made it, on the workers st asks for.
int fit_once(State& st, const double* n_, const double* p_, const double* x_, const double* y_,
             const double* w_, const double* nk_, const double* mi_, const double* lx_,
             double* rmodel_, double* imodel_, const double* lrmodel, const double* limodel,
             const double* speed_, const double* il, const double* df, const double* nxv,
             const double* seed, const double* fv, const double* ic, const double* ms) {
    const int n = numlib::toint(*n_);
    const int p = numlib::toint(*p_);
    const int nk = numlib::toint(*nk_);
    const int mi = numlib::toint(*mi_);
    if (n < 1 || p < 1 || nk < 1 || mi < 1) return kBadCount;
    const std::uint64_t np = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(p);
    if (!fits<double>(np)) return kNoMemory;
    for (int j = 0; j < p; ++j) {
        const int role = numlib::toint(lx_[j]);
        if (role < -3 || role > 3) return kBadRole;
    }

    int status = kOk;
    try {
        std::vector<float> x(np), y(n), w(n);
        std::vector<int> lx(p);
        for (std::uint64_t k = 0; k < np; ++k) x[k] = rounded(x_[k]);
        for (int i = 0; i < n; ++i) {
            y[i] = rounded(y_[i]);
            w[i] = rounded(w_[i]);
        }
        for (int j = 0; j < p; ++j) lx[j] = numlib::toint(lx_[j]);

        // Finite after rounding: a double beyond single range counts as infinite.
        auto finite = [](const std::vector<float>& v) {
            return std::all_of(v.begin(), v.end(), [](float a) { return std::isfinite(a); });
        };
        if (!finite(x) || !finite(y) || !finite(w)) return kBadData;
        double total = 0.0;
        for (float a : w) total += a;
        if (!(total > 0.0)) return kBadWeight;

        print(st, 0);
        speed(st, numlib::toint(*speed_));
        logit(st, numlib::toint(*il));
        setdf(st, rounded(*df));
        xvalid(st, numlib::toint(*nxv));
        stseed(st, numlib::toint(*seed));
        setfv(st, rounded(*fv));
        setic(st, numlib::toint(*ic));
        setms(st, numlib::toint(*ms));

        const FitNeeds need = fitneeds(st, n, p, x.data(), nk, mi, lx.data());
        // The model's own arrays are sized by the model; the host's tail is zero-filled
        // directly, so a huge host length costs nothing.
        const std::size_t lrm = length(*lrmodel), lim = length(*limodel);
        std::vector<float> rmodel(need.rmodel, 0.0f);
        // The work arrays are the library's own: they get exactly what the fit needs,
        // whatever lengths the host reserved (a huge length must not exhaust memory).
        WorkArray<float> rwork(need.rwork);
        WorkArray<double> dwork(need.dwork);
        WorkArray<int> iwork(need.iwork);
        std::vector<int> imodel(need.imodel, 0);

        status = zarn(st, n, p, x.data(), y.data(), w.data(), nk, mi, lx.data(), rmodel.data(),
                      imodel.data(), rwork.data(), dwork.data(), iwork.data());
        stfzarn(st, 0);
        stczarn(st, 0);
        if (status == kOk && !cubic_finite(st, n, x_, y_, w_, x, y, w, rmodel, imodel)) {
            dropcubic(n, y.data(), w.data(), st.driver.il, rmodel.data(), imodel.data());
            status = kCubicDropped;
        }
        // Beyond the model's size the host gets zeros, never the fit's scratch (such as
        // the candidate subset vectors of the search).
        const std::size_t used = std::min(
            static_cast<std::size_t>(std::max(imodel[kRlen - 1], 0)), rmodel.size());
        for (std::size_t k = 0; k < lrm; ++k) rmodel_[k] = k < used ? rmodel[k] : 0.0;
        for (std::size_t k = 0; k < lim; ++k) imodel_[k] = k < imodel.size() ? imodel[k] : 0.0;
    } catch (const std::bad_alloc&) {
        stfzarn(st, 0);
        stczarn(st, 0);
        return kNoMemory;
    } catch (const std::length_error&) {  // a size no array can have
        stfzarn(st, 0);
        stczarn(st, 0);
        return kNoMemory;
    }
    return status;
}

}  // namespace

int fit_entry(State& st, const double* n_, const double* p_, const double* x_, const double* y_,
              const double* w_, const double* nk_, const double* mi_, const double* lx_,
              double* rmodel_, double* imodel_, const double* lrmodel, const double* limodel,
              const double* /*lrwork*/, const double* /*ldwork*/, const double* /*liwork*/,
              const double* speed_, const double* il, const double* df, const double* nxv,
              const double* seed, const double* fv, const double* ic, const double* ms) {
    auto once = [&] {
        return fit_once(st, n_, p_, x_, y_, w_, nk_, mi_, lx_, rmodel_, imodel_, lrmodel, limodel,
                        speed_, il, df, nxv, seed, fv, ic, ms);
    };
    const int status = once();
    // Workers need memory of their own (stacks, work areas, scratch). Where the fit with
    // workers could not obtain memory, it runs again from the host's arrays on the
    // calling thread alone, so that the outcome is the one without workers. The first
    // attempt wrote none of the host's arrays, and the second sets every setting anew.
    if (status != kNoMemory || fit_workers(st, numlib::toint(*n_), numlib::toint(*nk_)) < 2) {
        return status;
    }
    const int asked = st.workers.threads;
    st.workers.threads = 1;
    const int again = once();
    st.workers.threads = asked;
    return again;
}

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
    // A record without its header (an empty one among them) is rejected before any view
    // is built over it.
    if (li < kCtabPos || lr < 1) return kBadModel;
    const std::uint64_t np = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(p);
    if (!fits<double>(np)) return kNoMemory;

    // Working copies sized by the model: the checks and the evaluators read nothing past
    // the sizes the record declares, whatever lengths the host gives.
    const int ci = std::min(li, std::max(numlib::toint(imodel_[kIlen - 1]), int{kCtabPos}));
    const int cr = std::min(lr, std::max(numlib::toint(imodel_[kRlen - 1]), 1));
    try {
        std::vector<int> imodel(ci);
        std::vector<float> rmodel(cr);
        for (int k = 0; k < ci; ++k) imodel[k] = numlib::toint(imodel_[k]);
        for (int k = 0; k < cr; ++k) rmodel[k] = rounded(rmodel_[k]);
        if (!model_ok(form, p, imodel.data(), ci, rmodel.data(), cr)) return kBadModel;

        print(st, 0);
        // Prediction rows hold raw category values.
        stfzarn(st, 0);
        stczarn(st, 0);
        // The host's rows are read in place, each value rounded as it is read; f is
        // written only after every allocation of the evaluation has been made.
        fmod(st, form, n, x_, rmodel.data(), imodel.data(), f_);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    } catch (const std::length_error&) {
        return kNoMemory;
    }
    return kOk;
}

}  // namespace zarn36
