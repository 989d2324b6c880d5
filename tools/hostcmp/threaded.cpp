// Spline fits large enough that the library spreads them over workers when the host's
// environment asks for threads (ZARN36_THREADS): categorical predictors, sample reuse
// and the logistic refit, each with its model record and both forms' predictions. Run
// with and without the setting, the output must not change. Inputs are dyadic rationals
// from an integer hash, exact on every build.
#include <cstdint>
#include <string>
#include <vector>

#include "hostcmp.h"
#include "toint.h"
#include "zarn36.h"

namespace {

// Uniform on [0, 1) with 24 bits, a pure function of (row, column).
double unit(std::uint32_t row, std::uint32_t col) {
    std::uint64_t z = (static_cast<std::uint64_t>(row) << 8 | col) + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return static_cast<double>(z >> 40) / 16777216.0;
}

double pos(double v) { return v > 0 ? v : 0; }

struct Fit {
    const char* tag;
    int n;
    bool binary;     // 0/1 outcome, logistic refit (il 1); else a continuous outcome
    double nk, mi, nxv;
};

// Two ordinal predictors, one of them with a kink in an interaction, a noise column and
// a categorical predictor with six labels.
void fit_case(const Fit& c, decltype(&_dll_zarn36) fit, decltype(&_dll_zarn36_predict) predict) {
    const int n = c.n, p = 4;
    std::vector<double> x(static_cast<std::size_t>(n) * p), y(n), w(n, 1.0);
    std::vector<double> lx = {1, 1, 1, -1};
    for (int i = 0; i < n; ++i) {
        const double a = unit(i, 0), b = unit(i, 1), noise = unit(i, 2);
        const int k = static_cast<int>(6 * unit(i, 3));
        x[i] = a, x[n + i] = b, x[2 * n + i] = noise, x[3 * n + i] = 10 + k;
        const double eta = 2 * pos(a - 0.3) - pos(0.6 - b) + 4 * pos(a - 0.5) * pos(b - 0.2) +
                           (k == 1 || k == 4 ? 0.75 : 0) - (k == 2 ? pos(a - 0.7) : 0);
        y[i] = c.binary ? (unit(i, 4) < 0.25 + 0.5 * eta / 3 ? 1.0 : 0.0)
                        : eta + 0.1 * (unit(i, 4) - 0.5);
        if (i % 13 == 0) w[i] = 0.5;
    }
    const int nk = numlib::toint(c.nk), mi = numlib::toint(c.mi);
    const int lr = 2 + 5 * nk + nk * (5 * mi + 1) + 2 * p + 1 + n * (1 + nk);
    const int li = 21 + nk * (8 + 3 * mi);
    std::vector<double> rmodel(lr), imodel(li);
    double dn = n, dp = p, nkd = c.nk, mid = c.mi, lrd = lr, lid = li, zero = 0, nxv = c.nxv;
    double seed = 20261221, speed = 1, il = c.binary ? 1 : 0, df = 3, fv = 0, ic = 0, ms = 0;
    const std::string tag = std::string("zarn36 threaded ") + c.tag;
    const int status = fit(&dn, &dp, x.data(), y.data(), w.data(), &nkd, &mid, lx.data(),
                           rmodel.data(), imodel.data(), &lrd, &lid, &zero, &zero, &zero, &speed,
                           &il, &df, &nxv, &seed, &fv, &ic, &ms);
    hostcmp::emit(tag + " status", status);
    // The record only: the rest of rmodel is the fit's working space.
    int used = numlib::toint(imodel[0]);
    if (used < 0 || used > lr) used = lr;
    hostcmp::emit(tag + " rmodel", rmodel.data(), used);
    hostcmp::emit(tag + " imodel", imodel);
    for (double form : {1.0, 2.0}) {
        std::vector<double> f(n), xr = x;
        const int ps = predict(&dn, &dp, &lid, &lrd, imodel.data(), rmodel.data(), &form,
                               xr.data(), f.data());
        const std::string which = tag + " form " + std::to_string(numlib::toint(form));
        hostcmp::emit(which + " predict", ps);
        hostcmp::emit(which + " f", f);
    }
}

}  // namespace

void cases_threaded(hostcmp::Library& lib) {
    auto fit = lib.get("_dll_zarn36", &_dll_zarn36);
    auto predict = lib.get("_dll_zarn36_predict", &_dll_zarn36_predict);
    const Fit fits[] = {
        {"categorical", 12000, false, 21, 2, 0},
        {"reuse", 12000, false, 21, 2, 3},
        {"logistic", 12000, true, 21, 2, 0},
    };
    for (const Fit& c : fits) fit_case(c, fit, predict);
}
