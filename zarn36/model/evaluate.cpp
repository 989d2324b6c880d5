// Evaluation of the linear and cubic forms of a model record.
#include <algorithm>
#include <cstddef>

#include "model/eval.h"
#include "model/record.h"
#include "state.h"
#include "view.h"

namespace zarn36 {

namespace {

// Category code of value xv of categorical variable v under a code switch.
int code_of(int codes, float xv, int v, const float* ctab) {
    return codes == 1 ? decode(xv) : icat(xv, v, ctab);
}

}  // namespace

void stfzarn(State& st, int flag) { st.fzarn_codes = flag; }
void stczarn(State& st, int flag) { st.czarn_codes = flag; }

// Binary search with exact equality over v's sorted values ctab(f..hi); a one-entry
// list is compared directly, since the search could not narrow it.
int icat(float x, int v, const float* ctab_) {
    Vec1<const float> ctab(ctab_);
    const int f = decode(ctab(2 * v));
    int lo = f;
    int hi = decode(ctab(2 * v + 1));
    if (hi == lo) return x == ctab(lo) ? 1 : 0;
    while (hi != lo + 1) {
        const int mid = (lo + hi) / 2;
        if (x == ctab(mid)) return mid - f + 1;
        if (x > ctab(mid)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    if (x == ctab(lo)) return lo - f + 1;
    if (x == ctab(hi)) return hi - f + 1;
    return 0;
}

// Walks basis function m's chain at one row of coded data; 0 at the first factor <= 0.
float phi(int m, int i, int n, const float* x, const float* tb_, const float* ctab_) {
    Mat1<const float> tb(tb_, 5);
    Vec1<const float> ctab(ctab_);
    Mat1<const float> xm(x, n);
    float prod = 1.0f;
    int r = m;
    while (r > 0) {
        const int v = decode_var(tb(2, r));
        float u;
        if (ctab(2 * v) > 0.0f) {
            const int c = decode(xm(i, v));
            u = ctab(decode(tb(3, r)) + c);
            if (tb(2, r) < 0.0f) u = (u == 0.0f) ? 1.0f : 0.0f;
        } else {
            u = xm(i, v) - tb(3, r);
            if (tb(2, r) < 0.0f) u = -u;
        }
        if (u <= 0.0f) return 0.0f;
        prod *= u;
        r = decode(tb(4, r));
    }
    return prod;
}

namespace {

// One factor of a basis function, decoded once per block of rows.
struct Factor {
    int v;       // variable
    int s;       // ctab position of the subset vector (categorical)
    float knot;  // knot (ordinal)
    bool cat;
    bool neg;    // mirrored hinge or complemented subset
};

Factor factor_of(Mat1<const float> tb, Vec1<const float> ctab, int r) {
    const int v = decode_var(tb(2, r));
    return {v, decode(tb(3, r)), tb(3, r), ctab(2 * v) > 0.0f, tb(2, r) < 0.0f};
}

// Value of one factor at row i; 0 ends the chain.
float factor_value(const Factor& fc, int codes, Mat1<const float> xm, int i,
                   const float* ctab_) {
    if (fc.cat) {
        const int c = code_of(codes, xm(i, fc.v), fc.v, ctab_);
        const float u = (c == 0) ? 0.0f : ctab_[fc.s + c - 1];
        if (fc.neg) return (u == 0.0f) ? 1.0f : 0.0f;
        return u;
    }
    const float d = xm(i, fc.v) - fc.knot;
    const float u = fc.neg ? -d : d;
    return u < 0.0f ? 0.0f : u;
}

}  // namespace

// Constant plus the sum of the active basis functions, each a walk down its chain of
// factors stopping at the first zero; terms are summed in double, rounded once per row.
// Rows go in blocks so each chain is decoded once per block; every row still sees the
// terms and factors in the same order.
void fzarn(const State& st, int n, const float* x, int nk, float lin0, const float* tb_,
           const float* ctab_, float* f) {
    constexpr int kBlock = 256;
    constexpr int kMaxChain = 32;
    Mat1<const float> tb(tb_, 5);
    Vec1<const float> ctab(ctab_);
    Mat1<const float> xm(x, n);
    const int codes = st.fzarn_codes;
    double total[kBlock];
    Factor chain[kMaxChain];
    for (int i0 = 1; i0 <= n; i0 += kBlock) {
        const int rows = std::min(kBlock, n - i0 + 1);
        for (int k = 0; k < rows; ++k) total[k] = lin0;
        for (int m = 1; m <= nk; ++m) {
            const float coef = tb(1, m);
            if (coef == 0.0f) continue;
            int len = 0;
            bool decoded = true;
            for (int r = m; r > 0; r = decode(tb(4, r))) {
                if (len == kMaxChain) {
                    decoded = false;
                    break;
                }
                chain[len++] = factor_of(tb, ctab, r);
            }
            for (int k = 0; k < rows; ++k) {
                const int i = i0 + k;
                float prod = 1.0f;
                if (decoded) {
                    for (int h = 0; h < len; ++h) {
                        const float u = factor_value(chain[h], codes, xm, i, ctab_);
                        if (u == 0.0f) {
                            prod = 0.0f;
                            break;
                        }
                        prod *= u;
                    }
                } else {
                    for (int r = m; r > 0; r = decode(tb(4, r))) {
                        const float u = factor_value(factor_of(tb, ctab, r), codes, xm, i, ctab_);
                        if (u == 0.0f) {
                            prod = 0.0f;
                            break;
                        }
                        prod *= u;
                    }
                }
                total[k] += coef * prod;
            }
        }
        for (int k = 0; k < rows; ++k) f[i0 - 1 + k] = static_cast<float>(total[k]);
    }
}

// Truncated cubic: 0 up to the first side knot a, d^2 q + d^3 c (d = x - a) between the
// side knots, the linear piece beyond b; b < a marks a left hinge.
float cue(float x, float a, float t, float b, float q, float c) {
    const float s = (b < a) ? -1.0f : 1.0f;
    if (s * a >= s * x) return 0.0f;
    if (s * x < s * b) {
        const float d = x - a;
        return d * d * q + d * d * d * c;
    }
    return s * x - s * t;
}

// Product of the l truncated-cubic factors of function j (row j of the block) for every
// row with a nonzero t; the product replaces t and stops at its first zero factor.
void que(int j, int l, int nt, const int* vars_, int n, const float* x, const float* block_,
         float* t) {
    Vec1<const int> vars(vars_);
    Mat1<const float> block(block_, nt);
    Mat1<const float> xm(x, n);
    for (int i = 1; i <= n; ++i) {
        if (t[i - 1] == 0.0f) continue;
        float u = 1.0f;
        for (int h = 1; h <= l; ++h) {
            u *= cue(xm(i, vars(h)), block(j, l + h), block(j, h), block(j, 2 * l + h),
                     block(j, 3 * l + h), block(j, 4 * l + h));
            if (u == 0.0f) break;
        }
        t[i - 1] = u;
    }
}

// Family by family: the product of the family's categorical factors in work column 1,
// then one pass per cubic function of each subfamily; sums in single precision.
void czarn(const State& st, int n, const float* x, const float* ctab_, const int* fam_,
           const int* fcat_, const int* fsub_, const int* fvar_, float cub0, const float* cub_,
           float* f, float* work) {
    Mat1<const int> fam(fam_, 5);
    Mat1<const int> fcat(fcat_, 2);
    Mat1<const int> fsub(fsub_, 3);
    Vec1<const int> fvar(fvar_);
    Vec1<const float> cub(cub_);
    Vec1<const float> ctab(ctab_);
    Mat1<const float> xm(x, n);
    float* prod = work;
    float* col = work + n;

    for (int i = 0; i < n; ++i) f[i] = cub0;
    int e = 1;
    int k = 1;
    for (int g = 1; fam(1, g) >= 0; ++g) {
        for (int i = 0; i < n; ++i) prod[i] = 1.0f;
        if (fam(1, g) > 0) {
            for (int r = fam(2, g); r <= fam(2, g) + fam(1, g) - 1; ++r) {
                const int v = fcat(1, r) < 0 ? -fcat(1, r) : fcat(1, r);
                const int s = fcat(2, r);
                const bool complement = fcat(1, r) < 0;
                for (int i = 1; i <= n; ++i) {
                    if (prod[i - 1] == 0.0f) continue;
                    const int c = code_of(st.czarn_codes, xm(i, v), v, ctab_);
                    float u = (c == 0) ? 0.0f : ctab(s + c);
                    if (complement) u = (u == 0.0f) ? 1.0f : 0.0f;
                    prod[i - 1] = u;
                }
            }
        } else if (fam(3, g) <= 0) {
            continue;
        }
        if (fam(3, g) < 0) {
            const float a = cub(-fam(3, g));
            for (int i = 0; i < n; ++i) {
                if (prod[i] != 0.0f) f[i] += a;
            }
            continue;
        }
        for (int rep = 0; rep < fam(3, g); ++rep, ++e) {
            const int l = fsub(1, e);
            const int nt = fsub(3, e);
            const int* vars = fvar.ptr(fsub(2, e));
            const float* block = cub.ptr(k);
            const int b = k + 5 * l * nt - 1;
            for (int j = 1; j <= nt; ++j) {
                for (int i = 0; i < n; ++i) col[i] = prod[i];
                que(j, l, nt, vars, n, x, block, col);
                const float a = cub(b + j);
                for (int i = 0; i < n; ++i) f[i] += a * col[i];
            }
            k = b + nt + 1;
        }
    }
}

// Dispatch: m = 1 the linear form, anything else the cubic form, each over the parts of
// the record at the positions its header gives.
void fmod(const State& st, int m, int n, const float* x, const float* rmodel_,
          const int* imodel_, float* f, float* work) {
    Vec1<const int> im(imodel_);
    Vec1<const float> rm(rmodel_);
    if (n <= 0) return;
    if (m == 1) {
        fzarn(st, n, x, im(kNk), rm(im(kLin0Pos)), rm.ptr(im(kTbPos)), rm.ptr(im(kCtabPos)), f);
    } else {
        czarn(st, n, x, rm.ptr(im(kCtabPos)), im.ptr(im(kFamPos)), im.ptr(im(kFcatPos)),
              im.ptr(im(kFsubPos)), im.ptr(im(kFvarPos)), rm(im(kCub0Pos)),
              rm.ptr(im(kCubPos)), f, work);
    }
}

}  // namespace zarn36
