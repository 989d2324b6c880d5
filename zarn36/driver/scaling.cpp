// Standardization and category coding of the fit data.
#include "driver/scaling.h"

#include <cmath>
#include <cstddef>

#include "model/eval.h"
#include "sync.h"
#include "view.h"

namespace zarn36 {

// Works in two stages: pool tasks code or scale the columns, then the header of ctab is built from
// what they left in centre and scale. For a categorical column those two hold the offset of its
// value list and its category count, not a mean and a deviation. The total weight must be
// positive, because the ordinal statistics divide by it.
void atoscl(State& st, int n, int p, const float* w_, float* x_, const int* lx_,
            const int* order_, float* centre_, float* scale_, float* ctab_, numlib::Pool* pool) {
    Vec1<const float> w(w_);
    Mat1<float> x(x_, n);
    Vec1<const int> lx(lx_);
    Mat1<const int> order(order_, n);
    Vec1<float> centre(centre_), scale(scale_), ctab(ctab_);
    double wsum = 0.0;
    for (int i = 1; i <= n; ++i) wsum += w(i);
    const int list = 2 * p + 1;  // the value lists start at ctab(list + 1)
    int ncat = 0;
    for (int j = 1; j <= p; ++j) ncat += lx(j) < 0 ? 1 : 0;
    // Every categorical column's list follows the earlier ones': they are coded in one
    // task, in index order; each other column is a task of its own.
    auto categorical = [&] {
        int stored = 0;
        for (int j = 1; j <= p; ++j) {
            if (lx(j) >= 0) continue;
            centre(j) = static_cast<float>(stored);
            int nc = 0;
            float prev = 0.0f;
            for (int k = 1; k <= n; ++k) {
                const int i = order(k, j);
                const float v = x(i, j);
                // Equal values must be neighbours in order, or one value would get several codes.
                // The k == 1 test is needed because prev starts at 0, so a column whose first
                // value is 0 would open no category. Sorted values 3, 3, 7 get codes 1, 1, 2 and
                // the list 3, 7.
                if (k == 1 || v != prev) {
                    ++nc;
                    prev = v;
                    ctab(list + stored + nc) = v;
                }
                x(i, j) = static_cast<float>(nc);
            }
            stored += nc;
            scale(j) = static_cast<float>(nc);
        }
    };
    auto ordinal = [&](int j) {
        // A column with role 0 keeps its raw values; the zero scale makes sclato pass over it too.
        if (lx(j) == 0) {
            centre(j) = 0.0f;
            scale(j) = 0.0f;
            return;
        }
        double s = 0.0;
        for (int i = 1; i <= n; ++i) s += static_cast<double>(w(i)) * x(i, j);
        centre(j) = static_cast<float>(s / wsum);
        s = 0.0;
        for (int i = 1; i <= n; ++i) {
            x(i, j) = x(i, j) - centre(j);
            s += static_cast<double>(w(i)) * x(i, j) * x(i, j);
        }
        // Stays 1 when the centred column has no weighted spread, which avoids dividing by zero
        // and still lets sclato add the centre back.
        scale(j) = 1.0f;
        if (s > 0.0) {
            scale(j) = static_cast<float>(std::sqrt(s / wsum));
            for (int i = 1; i <= n; ++i) x(i, j) = x(i, j) / scale(j);
        }
    };
    numlib::run(pool, static_cast<std::size_t>(p) + 1, [&](std::size_t k, int) {
        if (k == 0) {
            if (ncat > 0) categorical();
        } else if (lx(static_cast<int>(k)) >= 0) {
            ordinal(static_cast<int>(k));
        }
    });
    // Clears the header only, as the value lists begin after it. An entry ctab(2 * j) left at 0
    // marks column j as not categorical.
    for (int k = 1; k <= list; ++k) ctab(k) = 0.0f;
    if (ncat == 0) return;
    for (int j = 1; j <= p; ++j) {
        if (lx(j) >= 0) continue;
        // Turns the offset into the first and last positions of the list. With p = 2, a first list
        // of 3 categories runs from ctab(6) to ctab(8).
        ctab(2 * j) = static_cast<float>(2 * p + 2) + centre(j);
        ctab(2 * j + 1) = ctab(2 * j) + scale(j) - 1.0f;
    }
    ctab(1) = static_cast<float>(ncat);
    stfzarn(st, 1);
    stczarn(st, 1);
}

void sclato(State& st, int n, int p, float* x_, const float* centre_, const float* scale_,
            const float* ctab_, numlib::Pool* pool) {
    Mat1<float> x(x_, n);
    Vec1<const float> centre(centre_), scale(scale_), ctab(ctab_);
    numlib::run(pool, static_cast<std::size_t>(p), [&](std::size_t k, int) {
        const int j = static_cast<int>(k) + 1;
        // A positive list start means x holds codes: with s = 6, code 2 reads ctab(7), the second
        // value.
        if (ctab(2 * j) > 0.0f) {
            const int s = decode(ctab(2 * j));
            for (int i = 1; i <= n; ++i) x(i, j) = ctab(s - 1 + decode(x(i, j)));
        } else if (scale(j) > 0.0f) {
            for (int i = 1; i <= n; ++i) x(i, j) = x(i, j) * scale(j) + centre(j);
        }
    });
    stfzarn(st, 0);
    stczarn(st, 0);
}

}  // namespace zarn36
