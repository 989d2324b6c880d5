// The piecewise-cubic form of the model.
#include "cubic/cubic.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "cubic/family.h"
#include "cubic/solve.h"
#include "forward/elg.h"
#include "model/eval.h"
#include "state.h"
#include "sync.h"
#include "view.h"

namespace zarn36 {

// Multiplies in the family's subset indicators factor by factor, rows already 0 skipped.
void catprod(int g, int n, const float* x_, const float* ctab_, const int* fam_,
             const int* fcat_, float* product) {
    Mat1<const float> x(x_, n);
    Vec1<const float> ctab(ctab_);
    Mat1<const int> fam(fam_, 5);
    Mat1<const int> fcat(fcat_, 2);
    for (int i = 0; i < n; ++i) product[i] = 1.0f;
    const int e0 = fam(2, g);
    for (int r = e0; r < e0 + fam(1, g); ++r) {
        const int v = std::abs(fcat(1, r));
        const int s = fcat(2, r);
        const bool comp = fcat(1, r) < 0;
        for (int i = 1; i <= n; ++i) {
            if (product[i - 1] == 0.0f) continue;
            float u = ctab(s + decode(x(i, v)));
            if (comp) u = (u == 0.0f) ? 1.0f : 0.0f;
            product[i - 1] = u;
        }
    }
}

// Hermite conditions in closed form: q = s((2b + a) - 3t)/D^2, c = s((2t - b) - a)/D^3,
// D = b - a, s = -1 for a left hinge (b < a), in single precision.
void pr(float a, float t, float b, float& q, float& c) {
    const float sg = b < a ? -1.0f : 1.0f;
    const float d = b - a;
    q = sg * ((2.0f * b + a) - 3.0f * t) / (d * d);
    c = sg * ((2.0f * t - b) - a) / (d * d * d);
}

// Walks the terms in tb order; each member (family test, l ordinal factors, every
// variable of the subfamily on its chain) fills the next row with its knots and signs.
int knts(int l, int nt, const int* vars, int g, const int* fam, const int* fcat, int nk, int mi,
         const float* tb_, const float* ctab_, float* block_, int* iscratch) {
    Mat1<const float> tb(tb_, 5);
    Vec1<const float> ctab(ctab_);
    Mat1<float> block(block_, nt);
    int k = 0;
    for (int m = 1; m <= nk && k < nt; ++m) {
        if (!icf(m, g, tb_, ctab_, fam, fcat, iscratch, mi)) continue;
        if (nordc(1, m, tb_, ctab_) != l) continue;
        bool all = true;
        for (int h = 0; h < l && all; ++h) {
            bool seen = false;
            for (int r = m; r > 0 && !seen; r = decode(tb(4, r))) {
                seen = decode_var(tb(2, r)) == vars[h];
            }
            all = seen;
        }
        if (!all) continue;
        ++k;
        for (int r = m; r > 0; r = decode(tb(4, r))) {
            const int v = decode_var(tb(2, r));
            if (ctab(2 * v) != 0.0f) continue;
            int h = 1;
            while (h <= l && vars[h - 1] != v) ++h;
            if (h > l) continue;
            block(k, h) = tb(3, r);
            block(k, l + h) = tb(2, r) >= 0.0f ? 1.0f : -1.0f;
        }
    }
    return k;
}

// Per factor and function: the nearest strictly different knot on each side within the
// subfamily (else the range end), halved towards the knot; then pr for q and c.
void side(int l, int nt, const int* vars, const float* range_, float* block_) {
    Mat1<const float> range(range_, 2);
    Mat1<float> block(block_, nt);
    for (int h = 1; h <= l; ++h) {
        const int v = vars[h - 1];
        const float lo = range(1, v);
        const float hi = range(2, v);
        for (int j = 1; j <= nt; ++j) {
            const float z = block(j, h);
            if (z <= lo) {
                block(j, l + h) = lo;
                block(j, 2 * l + h) = lo;
                block(j, 3 * l + h) = 0.0f;
                block(j, 4 * l + h) = 0.0f;
                continue;
            }
            float dl = z - lo;
            float below = lo;
            float dr = hi - z;
            float above = hi;
            for (int m = 1; m <= nt; ++m) {
                const float zm = block(m, h);
                if (zm == z) continue;
                const float d = zm - z;
                if (d < 0.0f && -d < dl) {
                    dl = -d;
                    below = zm;
                }
                if (d > 0.0f && d < dr) {
                    dr = d;
                    above = zm;
                }
            }
            below = 0.5f * (z + below);
            above = 0.5f * (z + above);
            float a;
            float b;
            if (block(j, l + h) > 0.0f) {
                a = below;
                b = above;
            } else {
                a = above;
                b = below;
            }
            block(j, l + h) = a;
            block(j, 2 * l + h) = b;
            pr(a, z, b, block(j, 3 * l + h), block(j, 4 * l + h));
        }
    }
}

// Two passes over the families: the first builds the knot blocks and one design column
// per cubic function or purely categorical family, the centred weighted normal equations
// are solved by lsf, and the second stores the coefficients in column order.
int cubic(const State& st, int n, int p, const float* x_, const float* y, const float* w, int nk,
          int mi, const float* tb_, const float* ctab_, int* fam_, const int* fcat_,
          const int* fsub_, const int* fvar_, float* cub0, float* cub_, const CubicWork& wk) {
    Mat1<const float> x(x_, n);
    Mat1<const float> tb(tb_, 5);
    Vec1<const float> ctab(ctab_);
    Mat1<int> fam(fam_, 5);
    Mat1<const int> fcat(fcat_, 2);
    Mat1<const int> fsub(fsub_, 3);
    Vec1<const int> fvar(fvar_);
    Vec1<float> cub(cub_);
    Mat1<float> design(wk.design, n);
    Mat1<float> range(wk.range, 2);

    double sw = 0.0;
    double swy = 0.0;
    for (int i = 0; i < n; ++i) {
        sw += w[i];
        swy += static_cast<double>(w[i]) * y[i];
    }
    const double ybar = swy / sw;
    bool active = false;
    for (int m = 1; m <= nk && !active; ++m) active = tb(1, m) != 0.0f;
    if (!active) {
        *cub0 = static_cast<float>(ybar);
        return 0;
    }

    // Every loop over the rows below is a set of independent sums or columns, each in row
    // order, so that the workers may take them one by one.
    numlib::Pool* pool = wk.pool;
    numlib::run(pool, static_cast<std::size_t>(p), [&](std::size_t k, int) {
        const int v = static_cast<int>(k) + 1;
        float lo = 9.9e30f;
        float hi = -9.9e30f;
        for (int i = 1; i <= n; ++i) {
            lo = std::min(lo, x(i, v));
            hi = std::max(hi, x(i, v));
        }
        range(1, v) = lo;
        range(2, v) = hi;
    });

    // First pass: knot blocks and design columns, family by family. Each column is its
    // family's product of categorical factors (made in the family's first column) times,
    // for a cubic function, its cubic factors.
    struct Column {
        int first;  // the family's first column
        int j = 0, l = 0, nt = 0;
        const int* vars = nullptr;
        const float* block = nullptr;
    };
    std::vector<Column> cols;
    std::vector<int> families;  // g of each family with columns, in column order
    int e = 1;
    int k = 1;
    for (int g = 1; fam(1, g) >= 0; ++g) {
        if (fam(1, g) == 0 && fam(3, g) <= 0) continue;
        const int first = static_cast<int>(cols.size()) + 1;
        families.push_back(g);
        if (fam(3, g) > 0) {
            fam(5, g) = k;
            for (int s = 0; s < fam(3, g); ++s, ++e) {
                const int l = fsub(1, e);
                const int nt = fsub(3, e);
                const int* vars = fvar.ptr(fsub(2, e));
                float* block = cub.ptr(k);
                knts(l, nt, vars, g, fam_, fcat_, nk, mi, tb_, ctab_, block, wk.iscratch);
                side(l, nt, vars, wk.range, block);
                for (int j = 1; j <= nt; ++j) cols.push_back(Column{first, j, l, nt, vars, block});
                k += nt * (5 * l + 1);
            }
        } else {
            fam(5, g) = 0;
            cols.push_back(Column{first});
        }
    }
    const int c = static_cast<int>(cols.size());
    std::vector<int> firsts;
    for (int j = 1; j <= c; ++j) {
        if (cols[static_cast<std::size_t>(j - 1)].first == j) firsts.push_back(j);
    }
    numlib::run(pool, families.size(), [&](std::size_t f, int) {
        catprod(families[f], n, x_, ctab_, fam_, fcat_, design.col(firsts[f]));
    });
    auto cubics = [&](int j) {
        const Column& col = cols[static_cast<std::size_t>(j - 1)];
        float* cj = design.col(j);
        if (col.first != j) std::copy(design.col(col.first), design.col(col.first) + n, cj);
        if (col.nt > 0) que(col.j, col.l, col.nt, col.vars, n, x_, col.block, cj);
    };
    // The family's first column last: the others copy its product first.
    std::vector<int> rest;
    for (int j = 1; j <= c; ++j) {
        if (cols[static_cast<std::size_t>(j - 1)].first != j) rest.push_back(j);
    }
    numlib::run(pool, rest.size(), [&](std::size_t t, int) { cubics(rest[t]); });
    numlib::run(pool, firsts.size(), [&](std::size_t t, int) { cubics(firsts[t]); });

    // Normal equations of the centred columns: each column is centred before any product
    // reads it.
    Mat1<double> a(wk.normal, nk);
    numlib::run(pool, static_cast<std::size_t>(c), [&](std::size_t t, int) {
        const int j = static_cast<int>(t) + 1;
        float* cj = design.col(j);
        double s = 0.0;
        for (int i = 0; i < n; ++i) s += static_cast<double>(w[i]) * cj[i];
        const double mj = s / sw;
        a(j, nk + 2) = mj;
        for (int i = 0; i < n; ++i) cj[i] = static_cast<float>(cj[i] - mj);
        double r = 0.0;
        for (int i = 0; i < n; ++i) r += (y[i] - ybar) * w[i] * cj[i];
        a(j, nk + 1) = r;
    });
    numlib::run(pool, static_cast<std::size_t>(c), [&](std::size_t t, int) {
        const int j = c - static_cast<int>(t);  // longest first
        const float* cj = design.col(j);
        for (int h = 1; h <= j; ++h) {
            const float* ch = design.col(h);
            double v = 0.0;
            for (int i = 0; i < n; ++i) v += static_cast<double>(ch[i]) * w[i] * cj[i];
            a(h, j) = v;
        }
    });

    double* sol = a.col(2 * nk + 3);
    double a0 = ybar;
    bool solved = false;
    if (c > 0) {
        for (int j = 0; j < c; ++j) sol[j] = 0.0;
        solved = solvenormal(st, nk, c, nk + 1, ybar, wk.normal, sol, a0, a.col(nk + 3));
        if (!solved) {
            for (int j = 0; j < c; ++j) sol[j] = 0.0;
            a0 = ybar;
        }
    }
    *cub0 = static_cast<float>(a0);

    // Second pass: the coefficients in column order, each block's after its knots and
    // the purely categorical families' after the last block.
    int z = k - 1;
    int o = 0;
    int at = 0;
    e = 1;
    for (int g = 1; fam(1, g) >= 0; ++g) {
        if (fam(3, g) > 0) {
            for (int s = 0; s < fam(3, g); ++s, ++e) {
                const int l = fsub(1, e);
                const int nt = fsub(3, e);
                o += 5 * l * nt;
                for (int j = 1; j <= nt; ++j) cub(o + j) = static_cast<float>(sol[at++]);
                o += nt;
            }
        } else if (fam(1, g) > 0) {
            ++z;
            fam(3, g) = -z;
            cub(z) = static_cast<float>(sol[at++]);
        }
    }
    return at > 0 && !solved ? 1 : 0;
}

}  // namespace zarn36
