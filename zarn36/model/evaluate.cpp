// Evaluation of the linear and cubic forms of a model record.
//
// Both forms are evaluated from a flat list of their terms, built once per call: each
// factor decoded once (variable, knot or subset, direction; the cubic factor's five
// constants), each categorical variable given its code lookup. Rows then go in blocks,
// term by term and factor by factor across the block, so the loops run without a branch
// per row. Every row still sees its terms and factors in the order of the record and the
// operations of a row-by-row walk, so the results are those of the walk, bit for bit.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/eval.h"
#include "model/record.h"
#include "state.h"
#include "view.h"

namespace zarn36 {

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

namespace {

constexpr int kBlock = 256;

// A row value as the evaluators see it: single precision as it is; a host double rounded
// to nearest (beyond the single range: infinity), as the entry points round.
inline float single(float v) { return v; }
inline float single(double v) {
    const double in = std::fabs(v) >= 0x1.ffffffp127 ? std::copysign(HUGE_VAL, v) : v;
    return static_cast<float>(in);
}

// c ? a : b by the bits, so that both operands are computed on every row and the loops
// around it need no branch.
inline float pick(bool c, float a, float b) {
    const std::uint32_t m = 0u - static_cast<std::uint32_t>(c);
    return std::bit_cast<float>((std::bit_cast<std::uint32_t>(a) & m) |
                                (std::bit_cast<std::uint32_t>(b) & ~m));
}

// Category codes of the categorical variables a form uses, one slot per variable. When a
// variable's values are distinct whole numbers in ascending order over a short span, a
// table indexed by the value gives every code the binary search gives (exact equality has
// one answer in such a list; NaN and every other value find nothing); any other list is
// searched. With the code switch at 1 the rows hold the codes themselves.
class Codes {
public:
    static constexpr int kMaxSpan = 4096;          // values a table may cover
    static constexpr std::size_t kMaxTables = 1 << 20;  // entries of all tables
    static constexpr std::size_t kMaxCached = 256;      // slots whose codes a block keeps

    Codes(int codes, const float* ctab) : codes_(codes), ctab_(ctab) {}

    // Slot of categorical variable v (1-based), made on first use.
    int slot(int v) {
        const int found = find(v);
        if (found >= 0) return found;
        Var var{v, 0, 0.0f, 0.0f, -1};
        Vec1<const float> ctab(ctab_);
        const int f = decode(ctab(2 * v)), hi = decode(ctab(2 * v + 1));
        bool direct = codes_ != 1;
        for (int k = f; direct && k <= hi; ++k) {
            const float a = ctab(k);
            direct = std::fabs(a) < 16777216.0f && a == std::trunc(a) && (k == f || ctab(k - 1) < a);
        }
        if (direct) {
            const std::size_t span = static_cast<std::size_t>(ctab(hi) - ctab(f)) + 1;
            direct = span <= kMaxSpan && table_.size() + span <= kMaxTables;
            if (direct) {
                var.lo = static_cast<int>(ctab(f));
                var.flo = ctab(f);
                var.fhi = ctab(hi);
                var.table = static_cast<int>(table_.size());
                table_.resize(table_.size() + span, 0);
                for (int k = f; k <= hi; ++k) {
                    table_[static_cast<std::size_t>(var.table + static_cast<int>(ctab(k)) - var.lo)] =
                        k - f + 1;
                }
            }
        }
        vars_.push_back(var);
        const int s = static_cast<int>(vars_.size()) - 1;
        remember(v, s);
        return s;
    }

    // Codes of rows 0..rows-1 of column col for the variable in slot k.
    template <class T>
    void get(int k, const T* col, int rows, int* out) const {
        const Var& var = vars_[static_cast<std::size_t>(k)];
        if (codes_ == 1) {
            for (int i = 0; i < rows; ++i) out[i] = decode(single(col[i]));
        } else if (var.table >= 0) {
            // Without a branch per row: a value outside the table's range is looked up as
            // its smallest value and then given code 0, as is one that is not whole.
            const int* table = table_.data() + var.table;
            for (int i = 0; i < rows; ++i) {
                const float xv = single(col[i]);
                const bool in = xv >= var.flo && xv <= var.fhi;
                const int iv = static_cast<int>(pick(in, xv, var.flo));
                const int c = table[iv - var.lo];
                out[i] = in && static_cast<float>(iv) == xv ? c : 0;
            }
        } else {
            for (int i = 0; i < rows; ++i) out[i] = icat(single(col[i]), var.v, ctab_);
        }
    }

    std::size_t size() const { return vars_.size(); }

private:
    struct Var {
        int v;
        int lo;          // smallest value, when tabled
        float flo, fhi;  // smallest and largest value, when tabled
        int table;       // offset in table_; -1: binary search
    };
    // The slots by variable: open addressing over a power-of-two table at most half full
    // (index + 1 of the slot, 0 empty).
    static std::size_t home(int v, std::size_t mask) {
        return (static_cast<std::size_t>(static_cast<std::uint32_t>(v)) * 2654435761u) & mask;
    }
    int find(int v) const {
        if (index_.empty()) return -1;
        const std::size_t mask = index_.size() - 1;
        for (std::size_t h = home(v, mask);; h = (h + 1) & mask) {
            if (index_[h] == 0) return -1;
            if (vars_[static_cast<std::size_t>(index_[h] - 1)].v == v) return index_[h] - 1;
        }
    }
    void remember(int v, int s) {
        if (2 * vars_.size() > index_.size()) {
            std::size_t cap = 16;
            while (cap < 4 * vars_.size()) cap *= 2;
            index_.assign(cap, 0);
            for (std::size_t k = 0; k < vars_.size(); ++k) put(vars_[k].v, static_cast<int>(k));
        } else {
            put(v, s);
        }
    }
    void put(int v, int s) {
        const std::size_t mask = index_.size() - 1;
        std::size_t h = home(v, mask);
        while (index_[h] != 0) h = (h + 1) & mask;
        index_[h] = s + 1;
    }

    int codes_;
    const float* ctab_;
    std::vector<Var> vars_;
    std::vector<int> index_;
    std::vector<int> table_;
};

// Per block: the codes of each categorical variable, found once however many factors use
// it (for the first kMaxCached variables; any further one each time).
class CodeCache {
public:
    explicit CodeCache(const Codes& codes)
        : codes_(codes),
          kept_(std::min(codes.size(), Codes::kMaxCached)),
          buf_((kept_ + 1) * kBlock),
          at_(kept_, -1) {}

    template <class T>
    const int* get(int slot, const T* col, int block, int rows) {
        const std::size_t k = static_cast<std::size_t>(slot);
        if (k >= kept_) {
            int* out = buf_.data() + kept_ * kBlock;
            codes_.get(slot, col, rows, out);
            return out;
        }
        int* out = buf_.data() + k * kBlock;
        if (at_[k] != block) {
            codes_.get(slot, col, rows, out);
            at_[k] = block;
        }
        return out;
    }

private:
    const Codes& codes_;
    std::size_t kept_;
    std::vector<int> buf_;
    std::vector<int> at_;
};

// Subset indicator of a categorical factor at every row of the block: 0 for code 0, else
// ctab(s + c); complemented: 1 where that is 0, else 0.
inline void indicator(const int* code, const float* ctab, int s, bool neg, int rows, float* u) {
    for (int k = 0; k < rows; ++k) {
        const int c = code[k];
        // Code 0 reads ctab(s + 1), inside the vector, and takes 0 instead.
        u[k] = pick(c == 0, 0.0f, ctab[s + c - 1 + (c == 0)]);
    }
    if (neg) {
        for (int k = 0; k < rows; ++k) u[k] = u[k] == 0.0f ? 1.0f : 0.0f;
    }
}

// The linear form as a term list: each active term's coefficient and first row of its
// chain; each row of a chain decoded once.
struct LinearList {
    struct Row {
        int col;     // column of x, 0-based
        int slot;    // categorical: code slot; -1 ordinal
        int s;       // categorical: ctab position of the subset vector
        float knot;  // ordinal
        bool neg;    // mirrored hinge or complemented subset
        int next;    // the parent's row, 0 ends the chain
    };
    struct Term {
        float coef;
        int row;
    };
    float lin0;
    std::vector<Row> rows;  // 1-based: rows[r] for row r of tb
    std::vector<Term> terms;
};

LinearList linear_list(int nk, float lin0, const float* tb_, const float* ctab_, Codes& codes) {
    Mat1<const float> tb(tb_, 5);
    Vec1<const float> ctab(ctab_);
    LinearList out;
    out.lin0 = lin0;
    out.rows.resize(static_cast<std::size_t>(std::max(nk, 0)) + 1);
    std::vector<char> seen(out.rows.size(), 0);
    for (int m = 1; m <= nk; ++m) {
        if (tb(1, m) == 0.0f) continue;
        out.terms.push_back({tb(1, m), m});
        for (int r = m; r > 0 && !seen[static_cast<std::size_t>(r)]; r = decode(tb(4, r))) {
            seen[static_cast<std::size_t>(r)] = 1;
            const int v = decode_var(tb(2, r));
            const bool cat = ctab(2 * v) > 0.0f;
            out.rows[static_cast<std::size_t>(r)] = {v - 1, cat ? codes.slot(v) : -1, decode(tb(3, r)),
                                                     tb(3, r), tb(2, r) < 0.0f, decode(tb(4, r))};
        }
    }
    return out;
}

// Rows i0..i0+rows-1 (0-based) of the linear form into out: the constant plus each term
// in order, a term's factors multiplied in chain order until the first zero factor (which
// makes the term 0), the terms summed in double and rounded once.
template <class T>
void linear_block(const LinearList& lin, const T* x, std::size_t n, int i0, int rows, int block,
                  const float* ctab, CodeCache& cache, float* out) {
    double total[kBlock];
    float prod[kBlock], u[kBlock];
    int dead[kBlock];
    for (int k = 0; k < rows; ++k) total[k] = lin.lin0;
    for (const LinearList::Term& t : lin.terms) {
        for (int k = 0; k < rows; ++k) {
            prod[k] = 1.0f;
            dead[k] = 0;
        }
        for (int r = t.row; r > 0;) {
            const LinearList::Row& fc = lin.rows[static_cast<std::size_t>(r)];
            const T* col = x + static_cast<std::size_t>(fc.col) * n + i0;
            if (fc.slot >= 0) {
                indicator(cache.get(fc.slot, col, block, rows), ctab, fc.s, fc.neg, rows, u);
            } else if (fc.neg) {
                for (int k = 0; k < rows; ++k) {
                    const float d = -(single(col[k]) - fc.knot);
                    u[k] = d < 0.0f ? 0.0f : d;
                }
            } else {
                for (int k = 0; k < rows; ++k) {
                    const float d = single(col[k]) - fc.knot;
                    u[k] = d < 0.0f ? 0.0f : d;
                }
            }
            for (int k = 0; k < rows; ++k) {
                const int z = u[k] == 0.0f;
                dead[k] |= z;
                prod[k] = pick(dead[k] != 0, 0.0f, prod[k] * u[k]);
            }
            r = fc.next;
        }
        for (int k = 0; k < rows; ++k) total[k] += t.coef * prod[k];
    }
    for (int k = 0; k < rows; ++k) out[k] = static_cast<float>(total[k]);
}

// The cubic form as lists: families in table order, each with its categorical factors and
// either the coefficient of a purely categorical family or its cubic functions in the
// order of the fsub entries and of the functions within each.
struct CubicList {
    struct Cat {
        int col, slot, s;
        bool neg;
    };
    struct Factor {
        int col;
        float s, a, sa, sb, st, q, c;  // direction, first side knot, s a, s b, s t, q, c
    };
    struct Function {
        float coef;
        int first, count;  // factors
    };
    struct Family {
        int cat_first, cat_count;  // cats
        bool pure;
        float coef;                // purely categorical family
        int first, count;          // functions
    };
    float cub0;
    std::vector<Cat> cats;         // fcat entries by position (those no family uses unset)
    std::vector<Factor> factors;
    std::vector<Function> functions;
    std::vector<Family> families;
};

CubicList cubic_list(const float* ctab_, const int* fam_, const int* fcat_, const int* fsub_,
                     const int* fvar_, float cub0, const float* cub_, Codes& codes) {
    Mat1<const int> fam(fam_, 5);
    Mat1<const int> fcat(fcat_, 2);
    Mat1<const int> fsub(fsub_, 3);
    Vec1<const int> fvar(fvar_);
    Vec1<const float> cub(cub_);
    Vec1<const float> ctab(ctab_);
    CubicList out;
    out.cub0 = cub0;
    std::vector<char> decoded;  // fcat entries decoded into cats (cats[r - 1] for entry r)
    int e = 1;
    int k = 1;
    for (int g = 1; fam(1, g) >= 0; ++g) {
        CubicList::Family f{0, 0, false, 0.0f, 0, 0};
        if (fam(1, g) > 0) {
            // A family's factors are a run of fcat entries; runs of different families may
            // overlap, so each entry is decoded once, at its own index.
            const int r0 = fam(2, g), r1 = fam(2, g) + fam(1, g) - 1;
            if (static_cast<int>(out.cats.size()) < r1) {
                out.cats.resize(static_cast<std::size_t>(r1));
                decoded.resize(static_cast<std::size_t>(r1), 0);
            }
            for (int r = r0; r <= r1; ++r) {
                if (decoded[static_cast<std::size_t>(r - 1)]) continue;
                const int v = fcat(1, r) < 0 ? -fcat(1, r) : fcat(1, r);
                out.cats[static_cast<std::size_t>(r - 1)] = {v - 1, codes.slot(v), fcat(2, r), fcat(1, r) < 0};
                decoded[static_cast<std::size_t>(r - 1)] = 1;
            }
            f.cat_first = r0 - 1;
            f.cat_count = fam(1, g);
        } else if (fam(3, g) <= 0) {
            continue;
        }
        if (fam(3, g) < 0) {
            f.pure = true;
            f.coef = cub(-fam(3, g));
            out.families.push_back(f);
            continue;
        }
        f.first = static_cast<int>(out.functions.size());
        for (int rep = 0; rep < fam(3, g); ++rep, ++e) {
            const int l = fsub(1, e);
            const int nt = fsub(3, e);
            Vec1<const int> vars(fvar.ptr(fsub(2, e)));
            Mat1<const float> block(cub.ptr(k), nt);
            const int b = k + 5 * l * nt - 1;
            for (int j = 1; j <= nt; ++j) {
                out.functions.push_back({cub(b + j), static_cast<int>(out.factors.size()), l});
                for (int h = 1; h <= l; ++h) {
                    const float a = block(j, l + h), t = block(j, h), bb = block(j, 2 * l + h);
                    const float s = (bb < a) ? -1.0f : 1.0f;
                    out.factors.push_back({vars(h) - 1, s, a, s * a, s * bb, s * t,
                                           block(j, 3 * l + h), block(j, 4 * l + h)});
                }
            }
            k = b + nt + 1;
        }
        f.count = static_cast<int>(out.functions.size()) - f.first;
        out.families.push_back(f);
    }
    return out;
}

// Rows i0..i0+rows-1 (0-based) of the cubic form into out. Per family: the product of its
// categorical factors (each replacing the running value of a row not yet 0), then the
// coefficient of a purely categorical family where that is not 0, or each cubic function:
// its factors multiplied until the first zero, on rows whose categorical product is not 0
// (elsewhere the function takes that product), times its coefficient. Single-precision
// additions in table order.
template <class T>
void cubic_block(const CubicList& cl, const T* x, std::size_t n, int i0, int rows, int block,
                 const float* ctab, CodeCache& cache, float* f) {
    float prod[kBlock], u[kBlock], v[kBlock];
    int dead[kBlock];
    for (int k = 0; k < rows; ++k) f[k] = cl.cub0;
    for (const CubicList::Family& fm : cl.families) {
        const bool cats = fm.cat_count > 0;
        if (cats) {
            for (int k = 0; k < rows; ++k) prod[k] = 1.0f;
            for (int q = fm.cat_first; q < fm.cat_first + fm.cat_count; ++q) {
                const CubicList::Cat& c = cl.cats[static_cast<std::size_t>(q)];
                const T* col = x + static_cast<std::size_t>(c.col) * n + i0;
                indicator(cache.get(c.slot, col, block, rows), ctab, c.s, c.neg, rows, v);
                for (int k = 0; k < rows; ++k) prod[k] = prod[k] != 0.0f ? v[k] : prod[k];
            }
        }
        if (fm.pure) {
            for (int k = 0; k < rows; ++k) f[k] = pick(prod[k] != 0.0f, f[k] + fm.coef, f[k]);
            continue;
        }
        for (int j = fm.first; j < fm.first + fm.count; ++j) {
            const CubicList::Function& fn = cl.functions[static_cast<std::size_t>(j)];
            for (int k = 0; k < rows; ++k) {
                u[k] = 1.0f;
                dead[k] = 0;
            }
            for (int h = fn.first; h < fn.first + fn.count; ++h) {
                const CubicList::Factor& fc = cl.factors[static_cast<std::size_t>(h)];
                const T* col = x + static_cast<std::size_t>(fc.col) * n + i0;
                for (int k = 0; k < rows; ++k) {
                    const float xv = single(col[k]);
                    const float sx = fc.s * xv;
                    const float d = xv - fc.a;
                    const float mid = d * d * fc.q + d * d * d * fc.c;
                    const float lin = sx - fc.st;
                    const float w = pick(fc.sa >= sx, 0.0f, pick(sx < fc.sb, mid, lin));
                    const float nu = u[k] * w;
                    u[k] = pick(dead[k] != 0, u[k], nu);
                    dead[k] |= nu == 0.0f;
                }
            }
            if (cats) {
                for (int k = 0; k < rows; ++k) f[k] += fn.coef * (prod[k] != 0.0f ? u[k] : prod[k]);
            } else {
                for (int k = 0; k < rows; ++k) f[k] += fn.coef * u[k];
            }
        }
    }
}

// The linear form over n rows of x (column-major), block by block; out(i0, rows, values)
// takes each block.
template <class T, class Out>
void linear_rows(const State& st, int n, const T* x, int nk, float lin0, const float* tb,
                 const float* ctab, Out out) {
    if (n <= 0) return;
    Codes codes(st.fzarn_codes, ctab);
    const LinearList lin = linear_list(nk, lin0, tb, ctab, codes);
    CodeCache cache(codes);
    float f[kBlock];
    for (int i0 = 0, b = 0; i0 < n; i0 += kBlock, ++b) {
        const int rows = std::min(kBlock, n - i0);
        linear_block(lin, x, static_cast<std::size_t>(n), i0, rows, b, ctab, cache, f);
        out(i0, rows, f);
    }
}

// The cubic form likewise.
template <class T, class Out>
void cubic_rows(const State& st, int n, const T* x, const float* ctab, const int* fam,
                const int* fcat, const int* fsub, const int* fvar, float cub0, const float* cub,
                Out out) {
    if (n <= 0) return;
    Codes codes(st.czarn_codes, ctab);
    const CubicList cl = cubic_list(ctab, fam, fcat, fsub, fvar, cub0, cub, codes);
    CodeCache cache(codes);
    float f[kBlock];
    for (int i0 = 0, b = 0; i0 < n; i0 += kBlock, ++b) {
        const int rows = std::min(kBlock, n - i0);
        cubic_block(cl, x, static_cast<std::size_t>(n), i0, rows, b, ctab, cache, f);
        out(i0, rows, f);
    }
}

// Either form of a record, at the positions its header gives.
template <class T, class Out>
void record_rows(const State& st, int m, int n, const T* x, const float* rmodel_,
                 const int* imodel_, Out out) {
    Vec1<const int> im(imodel_);
    Vec1<const float> rm(rmodel_);
    if (n <= 0) return;
    if (m == 1) {
        linear_rows(st, n, x, im(kNk), rm(im(kLin0Pos)), rm.ptr(im(kTbPos)), rm.ptr(im(kCtabPos)), out);
    } else {
        cubic_rows(st, n, x, rm.ptr(im(kCtabPos)), im.ptr(im(kFamPos)), im.ptr(im(kFcatPos)),
                   im.ptr(im(kFsubPos)), im.ptr(im(kFvarPos)), rm(im(kCub0Pos)), rm.ptr(im(kCubPos)),
                   out);
    }
}

// Stores single-precision values into f.
struct ToSingle {
    float* f;
    void operator()(int i0, int rows, const float* v) const { std::copy(v, v + rows, f + i0); }
};

// Stores them widened into host doubles.
struct ToDouble {
    double* f;
    void operator()(int i0, int rows, const float* v) const {
        for (int k = 0; k < rows; ++k) f[i0 + k] = v[k];
    }
};

}  // namespace

void fzarn(const State& st, int n, const float* x, int nk, float lin0, const float* tb,
           const float* ctab, float* f) {
    linear_rows(st, n, x, nk, lin0, tb, ctab, ToSingle{f});
}

void czarn(const State& st, int n, const float* x, const float* ctab, const int* fam,
           const int* fcat, const int* fsub, const int* fvar, float cub0, const float* cub,
           float* f, float* /*work*/) {
    cubic_rows(st, n, x, ctab, fam, fcat, fsub, fvar, cub0, cub, ToSingle{f});
}

void fmod(const State& st, int m, int n, const float* x, const float* rmodel, const int* imodel,
          float* f, float* /*work*/) {
    record_rows(st, m, n, x, rmodel, imodel, ToSingle{f});
}

void fmod(const State& st, int m, int n, const double* x, const float* rmodel, const int* imodel,
          double* f) {
    record_rows(st, m, n, x, rmodel, imodel, ToDouble{f});
}

}  // namespace zarn36
