// Family tables of the piecewise-cubic form.
#include "cubic/family.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "forward/elg.h"
#include "model/eval.h"
#include "view.h"

namespace zarn36 {

namespace {

// Number of factors on m's chain, whatever their kind.
int chainlen(int m, Mat1<const float> tb) {
    int k = 0;
    for (int r = m; r > 0; r = decode(tb(4, r))) ++k;
    return k;
}

// Number of categories of categorical variable v.
int ncat(int v, Vec1<const float> ctab) {
    return decode(ctab(2 * v + 1)) - decode(ctab(2 * v)) + 1;
}

// Whether c categorical factors (signed variables tv, positions ts) select the same
// categories as the family factors at fcat entries e..e+c-1; a factor matches when it
// names the same variable and, complemented if the signs differ, the same indicator.
bool samecats(int c, const int* tv, const int* ts, Mat1<const int> fcat, int e,
              Vec1<const float> ctab) {
    for (int i = 0; i < c; ++i) {
        if (std::abs(tv[i]) != std::abs(fcat(1, e + i))) return false;
    }
    for (int i = 0; i < c; ++i) {
        const int t = tv[i];
        const int f = fcat(1, e + i);
        const int st = ts[i];
        const int sf = fcat(2, e + i);
        const bool flip = (t < 0) != (f < 0);
        const int nc = ncat(std::abs(t), ctab);
        for (int k = 1; k <= nc; ++k) {
            float u = ctab(st + k);
            if (flip) u = (u == 0.0f) ? 1.0f : 0.0f;
            if (u != ctab(sf + k)) return false;
        }
    }
    return true;
}

// Index of the end mark of fam.
int endmark(Mat1<const int> fam) {
    int g = 1;
    while (fam(1, g) >= 0) ++g;
    return g;
}

}  // namespace

// Chain walk collecting the factors of one kind, then adjacent-exchange passes by |v|.
int jfvc(int kind, int m, const float* tb_, const float* ctab_, int* vars, int* pos, int cap) {
    Mat1<const float> tb(tb_, 5);
    Vec1<const float> ctab(ctab_);
    int k = 0;
    for (int r = m; r > 0 && k < cap; r = decode(tb(4, r))) {
        const int v = decode_var(tb(2, r));
        const bool cat = ctab(2 * v) > 0.0f;
        if (kind == 1 && !cat) {
            vars[k] = v;
            pos[k] = r;
            ++k;
        } else if (kind != 1 && cat) {
            vars[k] = tb(2, r) < 0.0f ? -v : v;
            pos[k] = decode(tb(3, r));
            ++k;
        }
    }
    // Adjacent exchanges until a pass makes none; only a strictly smaller |v| moves up.
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (int i = 1; i < k; ++i) {
            if (std::abs(vars[i]) < std::abs(vars[i - 1])) {
                std::swap(vars[i], vars[i - 1]);
                std::swap(pos[i], pos[i - 1]);
                swapped = true;
            }
        }
    }
    return k;
}

// Term activity and categorical count first, then variable by variable and code by code.
int icf(int m, int g, const float* tb_, const float* ctab_, const int* fam_, const int* fcat_,
        int* scratch, int mi) {
    Mat1<const float> tb(tb_, 5);
    Mat1<const int> fam(fam_, 5);
    if (tb(1, m) == 0.0f) return 0;
    const int c = fam(1, g);
    if (nordc(2, m, tb_, ctab_) != c) return 0;
    if (c == 0) return 1;
    int* tv = scratch;
    int* ts = scratch + mi;
    if (jfvc(2, m, tb_, ctab_, tv, ts, mi) != c) return 0;
    return samecats(c, tv, ts, Mat1<const int>(fcat_, 2), fam(2, g), Vec1<const float>(ctab_))
               ? 1
               : 0;
}

// For c = 1.. the largest count: every active term with c categorical factors either
// matches a family of that count made so far or starts a new one.
void collc(int nk, int mi, const float* tb_, const float* ctab_, int* fam_, int* fcat_,
           int* scratch) {
    Mat1<const float> tb(tb_, 5);
    Vec1<const float> ctab(ctab_);
    Mat1<int> fam(fam_, 5);
    Mat1<int> fcat(fcat_, 2);
    fam(1, 1) = 0;
    fam(2, 1) = 1;
    int g = 2;
    int e = 1;
    int cmax = 0;
    for (int m = 1; m <= nk; ++m) {
        if (tb(1, m) != 0.0f) cmax = std::max(cmax, nordc(2, m, tb_, ctab_));
    }
    int* tv = scratch;
    int* ts = scratch + mi;
    for (int c = 1; c <= cmax; ++c) {
        const int g0 = g;
        for (int m = 1; m <= nk; ++m) {
            if (tb(1, m) == 0.0f || nordc(2, m, tb_, ctab_) != c) continue;
            if (jfvc(2, m, tb_, ctab_, tv, ts, mi) != c) continue;
            bool found = false;
            for (int h = g0; h < g && !found; ++h) {
                found = samecats(c, tv, ts, Mat1<const int>(fcat_, 2), fam(2, h), ctab);
            }
            if (found) continue;
            fam(1, g) = c;
            fam(2, g) = e;
            for (int i = 0; i < c; ++i) {
                fcat(1, e + i) = tv[i];
                fcat(2, e + i) = ts[i];
            }
            ++g;
            e += c;
        }
    }
    fam(1, g) = -1;
}

// One walk over the families, classifying each family's terms as pure or mixed.
int purcat(int nk, int mi, const float* tb_, const float* ctab_, int* fam_, const int* fcat_,
           int* scratch) {
    Mat1<const float> tb(tb_, 5);
    Mat1<int> fam(fam_, 5);
    int g = 1;
    int front = 0;
    // Shifts entries from..end mark one place down (d = +1) or up over entry from (d = -1).
    auto shift = [&](int from, int d) {
        const int end = endmark(Mat1<const int>(fam_, 5));
        if (d > 0) {
            for (int h = end; h >= from; --h) {
                for (int f = 1; f <= 5; ++f) fam(f, h + 1) = fam(f, h);
            }
        } else {
            for (int h = from; h < end; ++h) {
                for (int f = 1; f <= 5; ++f) fam(f, h) = fam(f, h + 1);
            }
        }
    };
    while (fam(1, g) >= 0) {
        if (fam(1, g) == 0) {
            ++g;
            continue;
        }
        bool pure = false;
        bool mixed = false;
        for (int m = 1; m <= nk; ++m) {
            if (!icf(m, g, tb_, ctab_, fam_, fcat_, scratch, mi)) continue;
            if (chainlen(m, tb) == fam(1, g)) {
                pure = true;
            } else {
                mixed = true;
            }
        }
        if (pure && mixed) {
            // Listed twice: a copy at the front, the family itself one place down.
            ++front;
            shift(front, +1);
            g += 1;
            for (int f = 1; f <= 2; ++f) fam(f, front) = fam(f, g);
            fam(3, front) = 0;
            fam(4, front) = 1;
            fam(5, front) = 0;
            ++g;
        } else if (pure) {
            // Only pure terms: the family moves to the front (a rotation, so the table
            // never needs more room than its final size).
            ++front;
            int saved[2] = {fam(1, g), fam(2, g)};
            for (int h = g; h > front; --h) {
                for (int f = 1; f <= 5; ++f) fam(f, h) = fam(f, h - 1);
            }
            fam(1, front) = saved[0];
            fam(2, front) = saved[1];
            fam(3, front) = 0;
            fam(4, front) = 1;
            fam(5, front) = 0;
            ++g;
        } else if (!mixed) {
            // No active term uses the family (tables not built from these terms).
            shift(g, -1);
        } else {
            ++g;
        }
    }
    return front;
}

// For l = 1.. the largest ordinal count: every member term with l ordinal variables
// joins the entry with the same variables or starts a new one.
void collf(int g, int nk, int mi, const float* tb_, const float* ctab_, const int* fam_,
           const int* fcat_, int* fsub_, int* fvar_, int& a, int& q, int* scratch) {
    Mat1<const float> tb(tb_, 5);
    Mat1<int> fsub(fsub_, 3);
    Vec1<int> fvar(fvar_);
    // Scratch: icf's 2*mi, then the term's ordinal variables and rows.
    int* ov = scratch + 2 * mi;
    int* orow = scratch + 3 * mi;
    int lmax = 0;
    for (int m = 1; m <= nk; ++m) {
        if (icf(m, g, tb_, ctab_, fam_, fcat_, scratch, mi)) {
            lmax = std::max(lmax, nordc(1, m, tb_, ctab_));
        }
    }
    for (int l = 1; l <= lmax; ++l) {
        const int a0 = a;
        for (int m = 1; m <= nk; ++m) {
            if (!icf(m, g, tb_, ctab_, fam_, fcat_, scratch, mi)) continue;
            if (nordc(1, m, tb_, ctab_) != l) continue;
            if (jfvc(1, m, tb_, ctab_, ov, orow, mi) != l) continue;
            int found = 0;
            for (int e = a0; e < a && !found; ++e) {
                bool same = true;
                for (int h = 0; h < l && same; ++h) same = fvar(fsub(2, e) + h) == ov[h];
                if (same) found = e;
            }
            if (found) {
                ++fsub(3, found);
                continue;
            }
            fsub(1, a) = l;
            fsub(2, a) = q;
            fsub(3, a) = 1;
            for (int h = 0; h < l; ++h) fvar(q + h) = ov[h];
            ++a;
            q += l;
        }
    }
}

std::size_t ccollneeds(int nk, int mi) {
    return 5 * (static_cast<std::size_t>(nk) + 2) + 4 * static_cast<std::size_t>(mi);
}

int ccoll(int nk, int mi, const float* tb_, const float* ctab, int* fam_, int* fcat, int* fsub_,
          int* fvar, int* scratch) {
    Mat1<const float> tb(tb_, 5);
    // Families are built in scratch with room for the worst case, nk + 2 entries.
    int* wfam_ = scratch;
    int* iscr = scratch + 5 * (nk + 2);
    for (int i = 0; i < 5 * (nk + 2); ++i) wfam_[i] = 0;
    Mat1<int> wfam(wfam_, 5);
    collc(nk, mi, tb_, ctab, wfam_, fcat, iscr);
    int front = purcat(nk, mi, tb_, ctab, wfam_, fcat, iscr);
    int total = endmark(Mat1<const int>(wfam_, 5)) - 1;

    // Too many for nk entries with the end mark: drop first the family without
    // categorical factors when no term has none, then the last purely categorical
    // families (a complement is often the constant minus its subset), then the tail.
    int over = total + 1 - nk;
    int dropped = 0;
    auto drop = [&](int g) {
        for (int h = g; h <= total; ++h) {
            for (int f = 1; f <= 5; ++f) wfam(f, h) = wfam(f, h + 1);
        }
        --total;
        --over;
        ++dropped;
    };
    if (over > 0) {
        bool empty = true;
        for (int m = 1; m <= nk && empty; ++m) {
            empty = tb(1, m) == 0.0f || nordc(2, m, tb_, ctab) != 0;
        }
        if (empty) drop(front + 1);
    }
    while (over > 0 && front > 0) drop(front--);
    const int kept = over > 0 ? nk - 1 : total;
    dropped += total - kept;

    Mat1<int> fsub(fsub_, 3);
    int a = 1;
    int q = 1;
    for (int g = front + 1; g <= kept; ++g) {
        wfam(4, g) = a;
        collf(g, nk, mi, tb_, ctab, wfam_, fcat, fsub_, fvar, a, q, iscr);
        wfam(3, g) = a - wfam(4, g);
    }
    fsub(1, a) = 0;

    Mat1<int> fam(fam_, 5);
    for (int g = 1; g <= kept; ++g) {
        for (int f = 1; f <= 5; ++f) fam(f, g) = wfam(f, g);
    }
    fam(1, kept + 1) = -1;
    for (int f = 2; f <= 5; ++f) fam(f, kept + 1) = 0;
    return dropped;
}

}  // namespace zarn36
