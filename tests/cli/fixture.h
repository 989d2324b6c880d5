// A hand-built record of a two-predictor model (temp ordinal, month categorical with the
// values 5..8), nk 3, mi 2:
//   linear: 10 + 2.31 max(0, temp - 58.2) [month in {6,7,8}] - 1.5 max(0, 70 - temp)
//   cubic:  12 - 1.5 cl(temp; 75, 70, 65) + 3 [month not in {6,7,8}]
// Row 1 of tb is a link only (coefficient 0).
#ifndef CLI_TEST_FIXTURE_H
#define CLI_TEST_FIXTURE_H

#include "model.h"

namespace cli::test {
using namespace spline;

inline Model fixture() {
    Model m;
    m.response = "load";
    m.predictors = {{"temp", Role::ordinal, 1, {}, {}}, {"month", Role::categorical, -1, {}, {}}};
    m.settings.nk = 3;
    m.settings.mi = 2;
    const int nk = 3, mi = 2;
    m.imodel.assign(21 + nk * (8 + 3 * mi), 0.0);
    auto I = [&](int k) -> double& { return m.imodel[k - 1]; };
    const int fam = 16, fcat = fam + 5 * nk, fsub = fcat + 2 * nk * mi, fvar = fsub + 3 * nk + 6;
    const int cub0 = 5 * nk + 2, cub = cub0 + 1, ctab = cub + nk * (5 * mi + 1);
    const int lctab = 13;
    const double header[] = {double(ctab + lctab - 1), double(m.imodel.size()), 50, 2, nk, mi,
                             fam, fcat, fsub, fvar, 1, 2, cub0, cub, ctab};
    for (int k = 1; k <= 15; ++k) I(k) = header[k - 1];
    m.rmodel.assign(ctab + lctab - 1, 0.0);
    auto R = [&](int k) -> double& { return m.rmodel[k - 1]; };
    auto tb = [&](int f, int r) -> double& { return R(2 + 5 * (r - 1) + f - 1); };
    R(1) = 10;
    tb(1, 1) = 0, tb(2, 1) = 1, tb(3, 1) = 58.2f, tb(4, 1) = 0;
    tb(1, 2) = 2.31f, tb(2, 2) = 2, tb(3, 2) = 9, tb(4, 2) = 1;
    tb(1, 3) = -1.5, tb(2, 3) = -1, tb(3, 3) = 70, tb(4, 3) = 0;
    for (int r = 1; r <= nk; ++r) tb(5, r) = 2.5;
    // ctab: one categorical predictor, month's values at 6..9, subset vector after 9.
    const double ct[] = {1, 0, 0, 6, 9, 5, 6, 7, 8, 0, 1, 1, 1};
    for (int k = 0; k < lctab; ++k) R(ctab + k) = ct[k];
    // Cubic form: a family without categories holding one left hinge on temp, then a
    // purely categorical family on the complement of {6,7,8}.
    R(cub0) = 12;
    const float a = 75, t = 70, b = 65, d = b - a;
    const float q = -1.0f * ((2 * b + a) - 3 * t) / (d * d);
    const float c = -1.0f * ((2 * t - b) - a) / (d * d * d);
    const double block[] = {t, a, b, q, c, -1.5, 3};
    for (int k = 0; k < 7; ++k) R(cub + k) = block[k];
    const double fams[] = {0, 1, 1, 1, 1, 1, 1, -7, 0, 0, -1};
    for (int k = 0; k < 11; ++k) I(fam + k) = fams[k];
    I(fcat) = -2, I(fcat + 1) = 9;
    I(fsub) = 1, I(fsub + 1) = 1, I(fsub + 2) = 1;
    I(fvar) = 1;
    return m;
}

// Rows of the fixture: temp over 40..81.3, month cycling through 5..8 (so a quarter of
// them lie outside the interaction's months {6,7,8}), the response being the linear form.
inline Training fixture_rows(const Forms& f) {
    Training t;
    t.x.resize(2);
    for (int k = 0; k < 60; ++k) {
        t.x[0].push_back(40 + k * 0.7);
        t.x[1].push_back(5 + k % 4);
    }
    t.y = eval_linear(f, t.x);
    t.w.assign(t.y.size(), 1.0);
    return t;
}

}  // namespace cli::test

#endif
