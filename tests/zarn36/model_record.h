// Hand-built model records for the evaluator and entry tests: the layout of nk and mi,
// a ctab with the given category lists and room for subset vectors, and 1-based
// accessors for every part.
#ifndef ZARN36_TEST_MODEL_RECORD_H
#define ZARN36_TEST_MODEL_RECORD_H

#include <cstddef>
#include <vector>

#include "model/record.h"

namespace zarn36::test {

struct Record {
    int p, nk, mi;
    Layout lay;
    std::vector<int> im;
    std::vector<float> rm;
    int next_subset;  // ctab position s of the next free subset vector

    // cats[j] lists the sorted distinct values of predictor j + 1 (empty: ordinal).
    Record(int p_, int nk_, int mi_, const std::vector<std::vector<float>>& cats = {},
           int subset_room = 0)
        : p(p_), nk(nk_), mi(mi_), lay{nk_, mi_} {
        int values = 0;
        for (const auto& c : cats) values += static_cast<int>(c.size());
        const int ctab_len = 2 * p + 1 + values + subset_room;
        im.assign(static_cast<std::size_t>(lay.ilen()), 0);
        rm.assign(static_cast<std::size_t>(lay.ctab() + ctab_len - 1), 0.0f);
        I(kRlen) = static_cast<int>(rm.size());
        I(kIlen) = lay.ilen();
        I(kN) = 10;
        I(kP) = p;
        I(kNk) = nk;
        I(kMi) = mi;
        I(kFamPos) = lay.fam();
        I(kFcatPos) = lay.fcat();
        I(kFsubPos) = lay.fsub();
        I(kFvarPos) = lay.fvar();
        I(kLin0Pos) = lay.lin0();
        I(kTbPos) = lay.tb();
        I(kCub0Pos) = lay.cub0();
        I(kCubPos) = lay.cub();
        I(kCtabPos) = lay.ctab();
        int pos = 2 * p + 2;
        int ncat = 0;
        for (std::size_t j = 0; j < cats.size(); ++j) {
            if (cats[j].empty()) continue;
            ++ncat;
            const int v = static_cast<int>(j) + 1;
            ctab(2 * v) = static_cast<float>(pos);
            ctab(2 * v + 1) = static_cast<float>(pos + static_cast<int>(cats[j].size()) - 1);
            for (float value : cats[j]) ctab(pos++) = value;
        }
        ctab(1) = static_cast<float>(ncat);
        next_subset = pos - 1;
        fam(1, 1) = -1;  // the empty cubic form
    }

    int& I(int pos) { return im[static_cast<std::size_t>(pos - 1)]; }
    float& R(int pos) { return rm[static_cast<std::size_t>(pos - 1)]; }
    float& lin0() { return R(lay.lin0()); }
    float& cub0() { return R(lay.cub0()); }
    float& tb(int f, int m) { return R(lay.tb() + 5 * (m - 1) + f - 1); }
    float& ctab(int k) { return R(lay.ctab() + k - 1); }
    float& cub(int k) { return R(lay.cub() + k - 1); }
    int& fam(int f, int g) { return I(lay.fam() + 5 * (g - 1) + f - 1); }
    int& fcat(int f, int r) { return I(lay.fcat() + 2 * (r - 1) + f - 1); }
    int& fsub(int f, int e) { return I(lay.fsub() + 3 * (e - 1) + f - 1); }
    int& fvar(int q) { return I(lay.fvar() + q - 1); }

    // Basis function m: coefficient, signed variable, knot (or subset position), parent.
    void term(int m, float coef, int var, float knot, int parent) {
        tb(1, m) = coef;
        tb(2, m) = static_cast<float>(var);
        tb(3, m) = knot;
        tb(4, m) = static_cast<float>(parent);
    }

    // Stores a subset indicator vector; returns its position s.
    int subset(const std::vector<float>& ind) {
        const int s = next_subset;
        for (std::size_t c = 0; c < ind.size(); ++c) ctab(s + 1 + static_cast<int>(c)) = ind[c];
        next_subset += static_cast<int>(ind.size());
        return s;
    }

    // Host form of the arrays.
    std::vector<double> im_host() const { return {im.begin(), im.end()}; }
    std::vector<double> rm_host() const { return {rm.begin(), rm.end()}; }
};

// Cubic coefficients joining 0 (slope 0) at a to the linear piece (slope +-1) at b.
inline void pr(float a, float t, float b, float& q, float& c) {
    const float s = (b < a) ? -1.0f : 1.0f;
    const float d = b - a;
    q = s * ((2 * b + a) - 3 * t) / (d * d);
    c = s * ((2 * t - b) - a) / (d * d * d);
}

// Column-major rows of p columns.
inline std::vector<float> columns(const std::vector<std::vector<float>>& rows) {
    const std::size_t n = rows.size(), p = rows[0].size();
    std::vector<float> x(n * p);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < p; ++j) x[j * n + i] = rows[i][j];
    return x;
}

// Predictors: 1, 2 ordinal; 3 categorical with values 2, 5, 9; 4 categorical with 1, 2.
inline Record linear_model() {
    Record r(4, 4, 2, {{}, {}, {2, 5, 9}, {1, 2}}, 5);
    const int s = r.subset({1, 0, 1});
    r.lin0() = 1.0f;
    r.term(1, 0.0f, 1, 0.5f, 0);                  // (x1 - 0.5)+, only a link
    r.term(2, 2.0f, -2, 0.25f, 1);                // (x1 - 0.5)+ (0.25 - x2)+
    r.term(3, -3.0f, 3, static_cast<float>(s), 0);  // x3 in {2, 9}
    r.term(4, 0.5f, -3, static_cast<float>(s), 1);  // (x1 - 0.5)+, x3 not in {2, 9}
    return r;
}

// Family 1 purely categorical (x3 in {2, 9}), family 2 two one-variable cubic functions
// on x1, family 3 x3 in {2, 9} times not(x4 = 1) times a two-variable function.
inline Record cubic_model() {
    Record r(4, 6, 3, {{}, {}, {2, 5, 9}, {1, 2}}, 5);
    const int s3 = r.subset({1, 0, 1});
    const int s4 = r.subset({1, 0});
    r.lin0() = 100.0f;
    r.cub0() = 1.0f;
    r.fam(1, 1) = 1, r.fam(2, 1) = 1, r.fam(3, 1) = -24;
    r.fcat(1, 1) = 3, r.fcat(2, 1) = s3;
    r.fam(1, 2) = 0, r.fam(2, 2) = 1, r.fam(3, 2) = 1;
    r.fam(1, 3) = 2, r.fam(2, 3) = 2, r.fam(3, 3) = 1;
    r.fcat(1, 2) = 3, r.fcat(2, 2) = s3;
    r.fcat(1, 3) = -4, r.fcat(2, 3) = s4;
    r.fam(1, 4) = -1;
    // Subfamily 1: l = 1 on x1, nt = 2; block at cub 1..10, coefficients 11, 12.
    r.fsub(1, 1) = 1, r.fsub(2, 1) = 1, r.fsub(3, 1) = 2;
    r.fvar(1) = 1;
    auto put = [&](int k, int nt, int l, int j, int h, float a, float t, float b) {
        auto at = [&](int col) -> float& { return r.cub(k + (col - 1) * nt + j - 1); };
        at(h) = t, at(l + h) = a, at(2 * l + h) = b;
        pr(a, t, b, at(3 * l + h), at(4 * l + h));
    };
    put(1, 2, 1, 1, 1, 0.25f, 0.5f, 1.0f);   // right hinge at 0.5
    put(1, 2, 1, 2, 1, 0.75f, 0.5f, 0.0f);   // left hinge at 0.5
    r.cub(11) = 2.0f, r.cub(12) = 4.0f;
    // Subfamily 2: l = 2 on x1, x2, nt = 1; block at cub 13..22, coefficient 23.
    r.fsub(1, 2) = 2, r.fsub(2, 2) = 2, r.fsub(3, 2) = 1;
    r.fvar(2) = 1, r.fvar(3) = 2;
    put(13, 1, 2, 1, 1, -0.5f, 0.0f, 0.5f);
    put(13, 1, 2, 1, 2, -0.5f, 0.0f, 0.5f);
    r.cub(23) = 8.0f;
    r.cub(24) = 16.0f;  // the purely categorical family
    r.fsub(1, 3) = 0;
    return r;
}

}  // namespace zarn36::test

#endif
