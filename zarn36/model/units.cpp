// The model back in data units: knots mapped t = t'.scale + centre, coefficients divided
// by the product of the scales of their ordinal factors.
#include "model/eval.h"
#include "view.h"

namespace zarn36 {

// Knots of every tb row (active or a chain link) first, then each active coefficient
// divided by the single-precision product of its chain's ordinal scales.
void orgpl(const float* centre_, const float* scale_, int p, int nk, float* tb_,
           const float* ctab_) {
    Vec1<const float> centre(centre_);
    Vec1<const float> scale(scale_);
    Mat1<float> tb(tb_, 5);
    Vec1<const float> ctab(ctab_);
    auto ordinal = [&](int v) { return v >= 1 && v <= p && ctab(2 * v) == 0.0f; };

    for (int r = 1; r <= nk; ++r) {
        const int v = decode_var(tb(2, r));
        if (ordinal(v)) tb(3, r) = tb(3, r) * scale(v) + centre(v);
    }
    for (int m = 1; m <= nk; ++m) {
        if (tb(1, m) == 0.0f) continue;
        float prod = 1.0f;
        // Parents always have smaller indices; a record that says otherwise ends the walk.
        for (int r = m; r > 0 && r <= m;) {
            const int v = decode_var(tb(2, r));
            if (ordinal(v)) prod *= scale(v);
            const int parent = decode(tb(4, r));
            if (parent >= r) break;
            r = parent;
        }
        tb(1, m) = tb(1, m) / prod;
    }
}

// Row j of a knot block and its coefficient, in double, each result stored single.
void scpc(const float* centre_, const float* scale_, int j, int l, int nt, const int* vars_,
          float* block_, float* coef) {
    Vec1<const float> centre(centre_);
    Vec1<const float> scale(scale_);
    Vec1<const int> vars(vars_);
    Mat1<float> block(block_, nt);
    double q = 1.0;
    for (int h = 1; h <= l; ++h) {
        const double c = centre(vars(h));
        const double s = scale(vars(h));
        q *= s;
        block(j, l + h) = static_cast<float>(s * block(j, l + h) + c);
        block(j, h) = static_cast<float>(block(j, h) * s + c);
        block(j, 2 * l + h) = static_cast<float>(block(j, 2 * l + h) * s + c);
        block(j, 3 * l + h) = static_cast<float>(block(j, 3 * l + h) / s);
        block(j, 4 * l + h) = static_cast<float>(block(j, 4 * l + h) / (s * s));
    }
    *coef = static_cast<float>(*coef / q);
}

// Every subfamily's block in table order; the purely categorical coefficients after the
// last block are left alone.
void orgpc(const float* centre, const float* scale, const int* fsub_, const int* fvar_,
           float* cub_) {
    Mat1<const int> fsub(fsub_, 3);
    Vec1<const int> fvar(fvar_);
    Vec1<float> cub(cub_);
    int k = 1;
    for (int e = 1; fsub(1, e) != 0; ++e) {
        const int l = fsub(1, e);
        const int nt = fsub(3, e);
        const int b = k + 5 * l * nt - 1;
        for (int j = 1; j <= nt; ++j) {
            scpc(centre, scale, j, l, nt, fvar.ptr(fsub(2, e)), cub.ptr(k), cub.ptr(b + j));
        }
        k = b + nt + 1;
    }
}

}  // namespace zarn36
