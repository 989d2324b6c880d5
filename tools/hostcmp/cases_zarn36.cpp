// Spline library: fits of several generated data sets under different settings, and
// predictions of both forms on the training rows and on new rows; every model array
// and prediction is emitted bit for bit. Data use only exact arithmetic, so both builds
// see the same inputs.
#include <cstdint>
#include <string>
#include <vector>

#include "hostcmp.h"
#include "sync.h"
#include "zarn36.h"

namespace {

// Uniform on [0, 1) from a 32-bit congruential stream.
struct Stream {
    std::uint32_t s;
    double next() {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / 16777216.0;
    }
};

double hinge(double v) { return v > 0 ? v : 0; }

struct DataSet {
    std::string name;
    int n, p;
    std::vector<double> x, y, w, lx;
};

// Three ordinal predictors, one of them noise, and a two-factor interaction.
DataSet ordinal(int n) {
    DataSet d{"ordinal", n, 3, {}, {}, {}, {1, 1, 1}};
    Stream r{12345};
    d.x.resize(3 * n), d.y.resize(n), d.w.assign(n, 1.0);
    for (int i = 0; i < n; ++i) {
        const double a = r.next(), b = r.next(), c = r.next();
        d.x[i] = a, d.x[n + i] = b, d.x[2 * n + i] = c;
        d.y[i] = 1 + 2 * hinge(a - 0.4) - 3 * hinge(0.5 - b) + 5 * hinge(a - 0.4) * hinge(b - 0.3) +
                 0.05 * (r.next() - 0.5);
    }
    return d;
}

// Ordinal predictors of every role, a categorical predictor with five labels, weights
// with zeros.
DataSet mixed(int n) {
    DataSet d{"mixed", n, 4, {}, {}, {}, {1, 2, 3, -1}};
    Stream r{777};
    d.x.resize(4 * n), d.y.resize(n), d.w.resize(n);
    const double labels[] = {3, 10, 20, 40, 80};
    for (int i = 0; i < n; ++i) {
        const double a = 10 * r.next(), b = r.next() - 0.5, c = r.next();
        const int k = static_cast<int>(5 * r.next());
        d.x[i] = a, d.x[n + i] = b, d.x[2 * n + i] = c, d.x[3 * n + i] = labels[k];
        d.y[i] = 0.5 * hinge(a - 4) + 2 * b + 3 * c + (k == 1 || k == 3 ? 1.5 : 0) +
                 (k == 2 ? -1 : 0) * hinge(a - 6) + 0.1 * (r.next() - 0.5);
        d.w[i] = (i % 11 == 0) ? 0.0 : 1 + (i % 3);
    }
    return d;
}

// A 0/1 outcome for the logistic refit.
DataSet binary(int n) {
    DataSet d{"binary", n, 2, {}, {}, {}, {1, 1}};
    Stream r{4242};
    d.x.resize(2 * n), d.y.resize(n), d.w.assign(n, 1.0);
    for (int i = 0; i < n; ++i) {
        const double a = r.next(), b = r.next();
        d.x[i] = a, d.x[n + i] = b;
        d.y[i] = (r.next() < 0.2 + 0.6 * hinge(a - 0.3) + 0.3 * b) ? 1.0 : 0.0;
    }
    return d;
}

struct Settings {
    double nk, mi, speed, il, df, fv, ic, ms, nxv = 0, seed = 987654321;
};

using Fit = decltype(&_dll_zarn36);
using Predict = decltype(&_dll_zarn36_predict);

// One fit, with model arrays large enough for any model of its nk and mi.
struct Fitted {
    double status = -1, lr = 0, li = 0;
    std::vector<double> rmodel, imodel;
    bool operator==(const Fitted&) const = default;
};

Fitted fit_call(Fit fit, const DataSet& d, const Settings& s) {
    Fitted m;
    const int nk = static_cast<int>(s.nk), mi = static_cast<int>(s.mi);
    m.lr = 2 + 5 * nk + nk * (5 * mi + 1) + 2 * d.p + 1 + d.n * (1 + nk);
    m.li = 21 + nk * (8 + 3 * mi);
    m.rmodel.resize(static_cast<std::size_t>(m.lr)), m.imodel.resize(static_cast<std::size_t>(m.li));
    double n = d.n, p = d.p, nkd = s.nk, mid = s.mi, zero = 0, nxv = s.nxv, seed = s.seed;
    double speed = s.speed, il = s.il, df = s.df, fv = s.fv, ic = s.ic, ms = s.ms;
    std::vector<double> x = d.x, y = d.y, w = d.w, lx = d.lx;
    m.status = fit(&n, &p, x.data(), y.data(), w.data(), &nkd, &mid, lx.data(), m.rmodel.data(),
                   m.imodel.data(), &m.lr, &m.li, &zero, &zero, &zero, &speed, &il, &df, &nxv,
                   &seed, &fv, &ic, &ms);
    return m;
}

void fit_and_predict(Fit fit, Predict predict, const DataSet& d, const Settings& s,
                     const std::string& tag) {
    Fitted m = fit_call(fit, d, s);
    hostcmp::emit(tag + " status", m.status);
    hostcmp::emit(tag + " rmodel", m.rmodel);
    hostcmp::emit(tag + " imodel", m.imodel);
    double n = d.n, p = d.p;
    std::vector<double>& rmodel = m.rmodel;
    std::vector<double>& imodel = m.imodel;
    double& lrd = m.lr;
    double& lid = m.li;

    // New rows: the training rows shifted by a quarter of a unit, with unseen labels.
    std::vector<double> fresh = d.x;
    for (int j = 0; j < d.p; ++j) {
        for (int i = 0; i < d.n; ++i) {
            double& v = fresh[static_cast<std::size_t>(j) * d.n + i];
            v = d.lx[j] < 0 ? (i % 7 == 0 ? v + 1 : v) : v + 0.25;
        }
    }
    for (double form : {1.0, 2.0}) {
        const std::vector<double>* sets[] = {&d.x, &fresh};
        for (const std::vector<double>* rows : sets) {
            std::vector<double> f(d.n), xr = *rows;
            const int ps = predict(&n, &p, &lid, &lrd, imodel.data(), rmodel.data(), &form,
                                   xr.data(), f.data());
            const std::string which = rows == &d.x ? " train" : " new";
            hostcmp::emit(tag + " predict form " + std::to_string(static_cast<int>(form)) + which,
                          ps);
            hostcmp::emit(tag + " f form " + std::to_string(static_cast<int>(form)) + which, f);
        }
    }
    // The header alone still serves the linear form; the cubic form needs the tables.
    double header = 15;
    for (double form : {1.0, 0.0}) {
        std::vector<double> f(d.n, -1.0), xr = d.x;
        const int ps = predict(&n, &p, &header, &lrd, imodel.data(), rmodel.data(), &form,
                               xr.data(), f.data());
        hostcmp::emit(tag + " header only form " + std::to_string(static_cast<int>(form)), ps);
        hostcmp::emit(tag + " header only f", f.data(), 3);
    }
}

// A continuous outcome on ordinal data, small enough for the sample-reuse
// cases of few rows and many knots.
DataSet small(int n, std::uint32_t seed) {
    DataSet d{"small", n, 2, {}, {}, {}, {1, 1}};
    Stream r{seed};
    d.x.resize(2 * n), d.y.resize(n), d.w.resize(n);
    for (int i = 0; i < n; ++i) {
        const double a = r.next(), b = r.next();
        d.x[i] = a, d.x[n + i] = b;
        d.y[i] = 3 * hinge(a - 0.5) + 0.25 * (r.next() - 0.5);
        d.w[i] = 0.5 + r.next();
    }
    return d;
}

// One fit and the linear and cubic predictions on its training rows.
struct Outcome {
    Fitted m;
    double ps1 = -1, ps2 = -1;
    std::vector<double> f1, f2;
    bool operator==(const Outcome&) const = default;
};

Outcome fit_once(Fit fit, Predict predict, const DataSet& d, const Settings& s) {
    Outcome o;
    o.m = fit_call(fit, d, s);
    double n = d.n, p = d.p, one = 1, two = 2;
    std::vector<double> x = d.x;
    Fitted& m = o.m;
    o.f1.resize(d.n), o.f2.resize(d.n);
    o.ps1 = predict(&n, &p, &m.li, &m.lr, m.imodel.data(), m.rmodel.data(), &one, x.data(), o.f1.data());
    o.ps2 = predict(&n, &p, &m.li, &m.lr, m.imodel.data(), m.rmodel.data(), &two, x.data(), o.f2.data());
    return o;
}

// Fits of different data and settings on four threads at once, against the same calls
// one after another: every result is emitted, with whether both ways agreed.
void concurrent(Fit fit, Predict predict, const DataSet* sets[3]) {
    constexpr int kJobs = 12;
    auto settings = [](int k) {
        Settings s{static_cast<double>(5 + k % 6), static_cast<double>(1 + k % 3),
                   static_cast<double>(1 + k % 4), static_cast<double>(k % 3 == 2 ? 1 : 0),
                   3, 0, static_cast<double>(k % 2), 0};
        s.nxv = k % 4 == 1 ? 3 : (k % 4 == 3 ? -4 : 0);
        s.seed = 100 + k;
        return s;
    };
    std::vector<Outcome> serial(kJobs), together(kJobs);
    for (int k = 0; k < kJobs; ++k) serial[k] = fit_once(fit, predict, *sets[k % 3], settings(k));
    {
        numlib::Pool pool(4);
        pool.run(kJobs, [&](std::size_t k, int) {
            together[k] = fit_once(fit, predict, *sets[k % 3], settings(static_cast<int>(k)));
        });
    }
    for (int k = 0; k < kJobs; ++k) {
        const std::string tag = "zarn36 concurrent job " + std::to_string(k);
        const Outcome& o = together[k];
        hostcmp::emit(tag + " same as serial", o == serial[k] ? 1.0 : 0.0);
        hostcmp::emit(tag + " status", std::vector<double>{o.m.status, o.ps1, o.ps2});
        hostcmp::emit(tag + " rmodel", o.m.rmodel);
        hostcmp::emit(tag + " imodel", o.m.imodel);
        hostcmp::emit(tag + " f", o.f1);
        hostcmp::emit(tag + " f cubic", o.f2);
    }
}

}  // namespace

void cases_zarn36(hostcmp::Library& lib) {
    auto fit = lib.get("_dll_zarn36", &_dll_zarn36);
    auto predict = lib.get("_dll_zarn36_predict", &_dll_zarn36_predict);
    const DataSet a = ordinal(200), b = mixed(240), c = binary(150);
    fit_and_predict(fit, predict, a, {11, 2, 1, 0, 3, 0, 0, 0}, "zarn36 ordinal s1");
    fit_and_predict(fit, predict, a, {11, 2, 4, 0, 2, 0.1, 0, 3}, "zarn36 ordinal s4");
    fit_and_predict(fit, predict, a, {7, 1, 5, 0, 3, 0, 0, 0}, "zarn36 ordinal additive");
    fit_and_predict(fit, predict, b, {15, 3, 2, 0, 3, 0, 0, 0}, "zarn36 mixed ic0");
    fit_and_predict(fit, predict, b, {15, 3, 3, 0, 4, 0, 1, 5}, "zarn36 mixed ic1");
    fit_and_predict(fit, predict, c, {9, 2, 1, 1, 3, 0, 0, 0}, "zarn36 binary logit");
    fit_and_predict(fit, predict, c, {9, 2, 1, 2, 3, 0, 0, 0}, "zarn36 binary logit2");
    fit_and_predict(fit, predict, a, {11, 2, 1, 0, 3, 0, 0, 0, 5, 4711}, "zarn36 ordinal reuse");
    fit_and_predict(fit, predict, b, {15, 2, 1, 0, 3, 0, 0, 0, -3, 99}, "zarn36 mixed test set");
    DataSet none = a;
    none.lx = {0, 0, 0};
    fit_and_predict(fit, predict, none, {5, 1, 1, 0, 3, 0, 0, 0}, "zarn36 excluded");

    const DataSet* sets[3] = {&a, &b, &c};
    concurrent(fit, predict, sets);
    // Sample reuse on few rows with room for many knots: trial fits that built more
    // terms than the final pass, and selected charges below 0 (floored).
    const DataSet s24 = small(24, 12), s30 = small(30, 11);
    fit_and_predict(fit, predict, s24, {21, 2, 1, 0, 0, 0, 0, 0, 46, 5}, "zarn36 reuse past n");
    fit_and_predict(fit, predict, s30, {15, 2, 1, 0, 0, 0, 0, 0, 3, 7}, "zarn36 reuse 3 folds");
    for (std::uint32_t seed : {3u, 8u, 21u}) {
        fit_and_predict(fit, predict, small(24, seed), {41, 2, 1, 0, 3, 0, 0, 0, 5, 987654321},
                        "zarn36 reuse many knots " + std::to_string(seed));
    }
    // A predictor near 1e25: the cubic form would overflow and is dropped.
    DataSet huge = a;
    for (int i = 0; i < huge.n; ++i) huge.x[i] *= 1e25;
    fit_and_predict(fit, predict, huge, {11, 2, 1, 0, 3, 0, 0, 0}, "zarn36 cubic dropped");
    // A response near 1e18: too wide for the criteria, the constant model and its code.
    DataSet wide = a;
    for (double& v : wide.y) v *= 1e18;
    fit_and_predict(fit, predict, wide, {11, 2, 1, 0, 3, 0, 0, 0}, "zarn36 spread too large");
    // Ten folds on 2000 rows: with workers the trial fits run on them.
    fit_and_predict(fit, predict, ordinal(2000), {11, 2, 4, 0, 3, 0, 0, 0, 10, 31},
                    "zarn36 reuse on workers");
}
