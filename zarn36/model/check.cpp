// Checks a model record handed back by a host before any evaluator reads it: every
// position and size the chosen form uses lies inside the entries given, the header
// matches the layout of its nk and mi, and every variable, parent, table position and
// category range the walk meets is well-formed. Arithmetic is 64-bit, so nothing wraps.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "model/eval.h"
#include "model/record.h"
#include "view.h"

namespace zarn36 {

namespace {

using i64 = std::int64_t;

class Checker {
public:
    Checker(int p, const int* imodel, int li, const float* rmodel, int lr)
        : im_(imodel), rm_(rmodel), p_(p), li_(li), lr_(lr) {}

    bool header() {
        if (li_ < kCtabPos || lr_ < 1) return false;
        nk_ = im_(kNk);
        const i64 mi = im_(kMi);
        pf_ = im_(kP);
        if (nk_ < 0 || mi < 0 || pf_ < 1) return false;
        fam_ = 16;
        fcat_ = 16 + 5 * nk_;
        fsub_ = fcat_ + 2 * nk_ * mi;
        fvar_ = fsub_ + 3 * nk_ + 6;
        const i64 ilen = 21 + nk_ * (8 + 3 * mi);
        tb_ = 2;
        cub0_ = 5 * nk_ + 2;
        cub_ = 5 * nk_ + 3;
        ctab_ = cub_ + nk_ * (5 * mi + 1);
        const i64 expect[] = {fam_, fcat_, fsub_, fvar_, 1, tb_, cub0_, cub_, ctab_};
        for (int k = kFamPos; k <= kCtabPos; ++k) {
            if (im_(k) != expect[k - kFamPos]) return false;
        }
        if (im_(kIlen) != ilen) return false;
        // The declared size holds at least the ctab header; reads stay inside both the
        // declared size and the entries given.
        if (im_(kRlen) < ctab_ + 2 * pf_) return false;
        ilim_ = std::min<i64>(li_, ilen);
        rlim_ = std::min<i64>(lr_, im_(kRlen));
        ctab_len_ = rlim_ - ctab_ + 1;
        return ctab_len_ >= 2 * pf_ + 1;
    }

    bool linear() {
        if (rlim_ < tb_ + 5 * nk_ - 1) return false;
        Mat1<const float> tb(rm_.ptr(static_cast<int>(tb_)), 5);
        std::vector<char> ok(static_cast<std::size_t>(nk_) + 1, 0);
        for (int r = 1; r <= nk_; ++r) {
            const int v = decode_var(tb(2, r));
            const int parent = decode(tb(4, r));
            bool good = var_ok(v) && parent >= 0 && parent < r;
            if (good && ctab(2 * v) > 0.0f) good = cat_ok(v, decode(tb(3, r)));
            ok[r] = good && (parent == 0 || ok[parent]);
        }
        for (int m = 1; m <= nk_; ++m) {
            if (tb(1, m) != 0.0f && !ok[m]) return false;
        }
        return true;
    }

    // Follows the cursors of the cubic evaluator over fam, fcat, fsub, fvar and cub; each
    // entry it meets must lie inside its own table.
    bool cubic() {
        if (rlim_ < cub0_) return false;
        const i64 cub_len = std::min<i64>(ctab_ - cub_, rlim_ - cub_ + 1);
        i64 e = 1;
        i64 k = 1;
        for (i64 g = 1;; ++g) {
            const i64 at = fam_ + 5 * (g - 1);
            if (!inside(at, 3, fam_, fcat_)) return false;
            const i64 ncat = im_(at), first = im_(at + 1), nsub = im_(at + 2);
            if (ncat < 0) return true;
            if (ncat > 0) {
                for (i64 r = first; r <= first + ncat - 1; ++r) {
                    const i64 pos = fcat_ + 2 * (r - 1);
                    if (r < 1 || !inside(pos, 2, fcat_, fsub_)) return false;
                    const i64 sv = im_(pos);
                    const i64 v = sv < 0 ? -sv : sv;
                    if (!var_ok(v) || !(ctab(static_cast<int>(2 * v)) > 0.0f)) return false;
                    if (!cat_ok(static_cast<int>(v), im_(pos + 1))) return false;
                }
            } else if (nsub <= 0) {
                continue;
            }
            if (nsub < 0) {
                if (-nsub > cub_len) return false;
                continue;
            }
            for (i64 rep = 0; rep < nsub; ++rep, ++e) {
                const i64 pos = fsub_ + 3 * (e - 1);
                if (!inside(pos, 3, fsub_, fvar_)) return false;
                const i64 l = im_(pos), q = im_(pos + 1), nt = im_(pos + 2);
                if (l < 1 || nt < 0 || l > cub_len || nt > cub_len) return false;
                for (i64 h = 0; h < l; ++h) {
                    const i64 at_var = fvar_ + q + h - 1;
                    if (q < 1 || !inside(at_var, 1, fvar_, ilim_ + 1)) return false;
                    if (!var_ok(im_(at_var))) return false;
                }
                if (l * nt > cub_len) return false;
                const i64 end = k + 5 * l * nt + nt - 1;
                if (end > cub_len) return false;
                k = end + 1;
            }
        }
    }

private:
    float ctab(int pos) const { return rm_(static_cast<int>(ctab_) + pos - 1); }

    // Entries pos .. pos + count - 1 lie in the table [from, to) and in the entries given.
    bool inside(i64 pos, i64 count, i64 from, i64 to) const {
        return pos >= from && pos + count <= to && pos + count - 1 <= ilim_;
    }

    bool var_ok(i64 v) const { return v >= 1 && v <= p_ && v <= pf_; }

    // Category list ctab(f..hi) after the header, and subset vector s+1..s+nc in ctab.
    bool cat_ok(int v, i64 s) const {
        const i64 f = decode(ctab(2 * v));
        const i64 hi = decode(ctab(2 * v + 1));
        if (f < 2 * pf_ + 2 || hi < f || hi > ctab_len_) return false;
        return s >= 0 && s + (hi - f + 1) <= ctab_len_;
    }

    Vec1<const int> im_;
    Vec1<const float> rm_;
    i64 p_, li_, lr_;
    i64 nk_ = 0, pf_ = 0;
    i64 fam_ = 0, fcat_ = 0, fsub_ = 0, fvar_ = 0;
    i64 tb_ = 0, cub0_ = 0, cub_ = 0, ctab_ = 0;
    i64 ilim_ = 0, rlim_ = 0, ctab_len_ = 0;
};

}  // namespace

bool model_ok(int form, int p, const int* imodel, int li, const float* rmodel, int lr) {
    Checker c(p, imodel, li, rmodel, lr);
    if (!c.header()) return false;
    return form == 1 ? c.linear() : c.cubic();
}

}  // namespace zarn36
