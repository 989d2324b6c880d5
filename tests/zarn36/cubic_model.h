// Hand-built linear models for the cubic-form and logistic tests: tb and ctab of a
// model on coded data, the four family tables at their record capacity, each followed
// by a guard region that must stay untouched, and a runner of the cubic stage.
#ifndef ZARN36_TEST_CUBIC_MODEL_H
#define ZARN36_TEST_CUBIC_MODEL_H

#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "cubic/cubic.h"
#include "cubic/family.h"
#include "model/eval.h"
#include "state.h"

namespace zarn36::test {

struct Model {
    int nk, mi, p;
    std::vector<float> tb;
    std::vector<float> ctab;
    int next;  // position s of the next subset vector

    // ncats[j] = number of categories of predictor j + 1 (0: ordinal).
    Model(int nk_, int mi_, std::vector<int> ncats, int room = 64)
        : nk(nk_), mi(mi_), p(static_cast<int>(ncats.size())),
          tb(static_cast<std::size_t>(5 * nk_), 0.0f) {
        int values = 0;
        for (int c : ncats) values += c;
        ctab.assign(static_cast<std::size_t>(2 * p + 1 + values + room), 0.0f);
        int pos = 2 * p + 2;
        int count = 0;
        for (int j = 1; j <= p; ++j) {
            const int nc = ncats[static_cast<std::size_t>(j - 1)];
            if (nc == 0) continue;
            ++count;
            C(2 * j) = static_cast<float>(pos);
            C(2 * j + 1) = static_cast<float>(pos + nc - 1);
            for (int c = 1; c <= nc; ++c) C(pos++) = static_cast<float>(10 * c);
        }
        C(1) = static_cast<float>(count);
        next = pos - 1;
    }

    float& T(int f, int m) { return tb[static_cast<std::size_t>(5 * (m - 1) + f - 1)]; }
    float& C(int pos) { return ctab[static_cast<std::size_t>(pos - 1)]; }

    // Stores a subset indicator vector; returns its position s (indicator of code c at s + c).
    int subset(const std::vector<float>& ind) {
        const int s = next;
        for (std::size_t c = 0; c < ind.size(); ++c) C(s + 1 + static_cast<int>(c)) = ind[c];
        next += static_cast<int>(ind.size());
        return s;
    }

    // Row m of tb: coefficient, signed variable, knot (or subset position), parent.
    void term(int m, float coef, float sv, float t, int parent) {
        T(1, m) = coef;
        T(2, m) = sv;
        T(3, m) = t;
        T(4, m) = static_cast<float>(parent);
    }
};

constexpr int kGuard = 16;
constexpr int kGuardValue = 0x5a5a;

struct Tables {
    int nk, mi;
    std::vector<int> fam, fcat, fsub, fvar;

    Tables(int nk_, int mi_) : nk(nk_), mi(mi_) { reset(); }

    static std::size_t size(int n) { return static_cast<std::size_t>(n + kGuard); }
    static std::vector<int> fresh(int n) {
        std::vector<int> v(size(n), 0);
        for (int i = n; i < n + kGuard; ++i) v[static_cast<std::size_t>(i)] = kGuardValue;
        return v;
    }
    void reset() {
        fam = fresh(5 * nk);
        fcat = fresh(2 * nk * mi);
        fsub = fresh(3 * nk + 6);
        fvar = fresh(nk * mi);
    }

    int& Fam(int f, int g) { return fam[static_cast<std::size_t>(5 * (g - 1) + f - 1)]; }
    int& Fcat(int f, int e) { return fcat[static_cast<std::size_t>(2 * (e - 1) + f - 1)]; }
    int& Fsub(int f, int e) { return fsub[static_cast<std::size_t>(3 * (e - 1) + f - 1)]; }
    int& Fvar(int q) { return fvar[static_cast<std::size_t>(q - 1)]; }

    static bool guarded(const std::vector<int>& v) {
        for (std::size_t i = v.size() - kGuard; i < v.size(); ++i) {
            if (v[i] != kGuardValue) return false;
        }
        return true;
    }
    bool intact() const { return guarded(fam) && guarded(fcat) && guarded(fsub) && guarded(fvar); }
};

// Coded fit data, column-major.
struct Data {
    int n, p;
    std::vector<float> x, y, w;
    Data(int n_, int p_) : n(n_), p(p_), x(static_cast<std::size_t>(n_ * p_)), y(n_), w(n_, 1.0f) {}
    float& X(int i, int v) { return x[static_cast<std::size_t>((v - 1) * n + i - 1)]; }
};

// A model run through the family tables and the cubic stage.
struct Fit {
    Model m;
    Data d;
    Tables t;
    std::vector<float> cub;
    float cub0 = std::numeric_limits<float>::quiet_NaN();
    int status = -1;
    State st;
    std::vector<float> design, range;
    std::vector<int> iscratch;
    std::vector<double> normal;

    Fit(Model m_, Data d_)
        : m(std::move(m_)), d(std::move(d_)), t(m.nk, m.mi),
          cub(static_cast<std::size_t>(m.nk * (5 * m.mi + 1)), 0.0f) {}

    void run() {
        std::vector<int> scratch(ccollneeds(m.nk, m.mi));
        ccoll(m.nk, m.mi, m.tb.data(), m.ctab.data(), t.fam.data(), t.fcat.data(), t.fsub.data(),
              t.fvar.data(), scratch.data());
        design.assign(static_cast<std::size_t>(d.n * m.nk), 0.0f);
        range.assign(static_cast<std::size_t>(2 * d.p), 0.0f);
        iscratch.assign(static_cast<std::size_t>(2 * m.mi), 0);
        normal.assign(static_cast<std::size_t>(m.nk * (2 * m.nk + 3)), 0.0);
        CubicWork wk{design.data(), range.data(), iscratch.data(), normal.data()};
        status = cubic(st, d.n, d.p, d.x.data(), d.y.data(), d.w.data(), m.nk, m.mi, m.tb.data(),
                       m.ctab.data(), t.fam.data(), t.fcat.data(), t.fsub.data(), t.fvar.data(),
                       &cub0, cub.data(), wk);
    }

    float C(int k) const { return cub[static_cast<std::size_t>(k - 1)]; }
    // Knot block entry (j, col) of the block at cub position k with nt rows.
    float B(int k, int nt, int j, int col) const { return C(k + (col - 1) * nt + j - 1); }

    // The cubic form at the data rows, by the evaluator on coded data.
    std::vector<float> predict() {
        State ev;
        stczarn(ev, 1);
        std::vector<float> f(static_cast<std::size_t>(d.n)), work(static_cast<std::size_t>(2 * d.n));
        czarn(ev, d.n, d.x.data(), m.ctab.data(), t.fam.data(), t.fcat.data(), t.fsub.data(),
              t.fvar.data(), cub0, cub.data(), f.data(), work.data());
        return f;
    }
};

inline double weighted_mean(const Data& d) {
    double sw = 0.0, swy = 0.0;
    for (int i = 0; i < d.n; ++i) {
        sw += d.w[i];
        swy += static_cast<double>(d.w[i]) * d.y[i];
    }
    return swy / sw;
}

}  // namespace zarn36::test

#endif
