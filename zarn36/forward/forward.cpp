// The forward pass: enters, term by term, the hinge pair, linear term or category subset
// that lowers the weighted residual sum of squares most, keeping a Gram-Schmidt basis so
// that every knot of a variable is scored in one sweep over its sorted values.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <numeric>
#include <type_traits>
#include <vector>

#include "backward/backward.h"
#include "fmath.h"
#include "forward/csp.h"
#include "forward/elg.h"
#include "forward/pass.h"
#include "forward/queue.h"
#include "model/eval.h"
#include "settings.h"
#include "status.h"
#include "sync.h"
#include "toint.h"
#include "view.h"

namespace zarn36 {

namespace {

constexpr float kBig = kNoCandidate;
constexpr int kAhead = 16;  // positions read ahead in the knot search

inline void prefetch(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// Everything the steps of one pass share.
struct Ctx {
    State& st;
    const PassInput& in;
    const PassWork& wk;
    Mat1<const float> x;
    Vec1<const float> y, w;
    Vec1<const int> lx;
    Mat1<const int> order;
    Mat1<float> tb;
    Vec1<float> ctab;
    Mat1<float> bx;
    Vec1<double> d;     // y-coefficients of the orthonormal columns
    Vec1<double> fs;    // update scratch f_j
    double wsum = 0, ybar = 0;

    Ctx(State& s, const PassInput& i, const PassWork& k, float* tb_, float* ctab_)
        : st(s), in(i), wk(k), x(i.x, i.n), y(i.y), w(i.w), lx(i.lx), order(i.order, i.n),
          tb(tb_, 5), ctab(ctab_), bx(k.bx, i.n), d(k.proj),
          fs(k.proj + 3 * static_cast<std::ptrdiff_t>(i.nk)) {}

    // Orthonormal value of column j (1-based) at observation i (1-based).
    double* qrow(int i) const { return wk.q + static_cast<std::ptrdiff_t>(i - 1) * in.nk; }
    float* parent() const { return bx.col(in.nk + 1); }
    bool categorical(int v) const { return ctab(2 * v) > 0.0f; }
    int ncat(int v) const { return decode(ctab(2 * v + 1)) - decode(ctab(2 * v)) + 1; }
    float xmin(int v) const { return x(order(1, v), v); }
    float xmax(int v) const { return x(order(in.n, v), v); }
    bool varies(int v) const { return xmin(v) < xmax(v); }
};

// body(lo, hi) over rows 0..n-1 in blocks, on the workers when there is a pool.
template <class Body>
void blocks(numlib::Pool* pool, int n, Body&& body) {
    const int nblk = pool != nullptr ? 8 * pool->size() : 1;
    auto block = [&](std::size_t k, int) {
        const long long lo = static_cast<long long>(n) * static_cast<long long>(k) / nblk;
        const long long hi = static_cast<long long>(n) * static_cast<long long>(k + 1) / nblk;
        body(static_cast<int>(lo), static_cast<int>(hi));
    };
    numlib::run(pool, static_cast<std::size_t>(nblk), block);
}

// Fills column m of the basis values from the parent values and tb column m (form 1: the
// linear term, 2: hinge or subset), then orthogonalizes it against the first r columns
// by one Gram-Schmidt step. Returns true when the column entered (r grew).
bool update(const Ctx& c, int form, int m, int& r) {
    const int n = c.in.n;
    const float t = c.tb(3, m);
    const int v = decode_var(c.tb(2, m));
    const bool neg = c.tb(2, m) < 0.0f;
    const float* b = c.parent();
    float* col = c.bx.col(m);
    const float* xv = c.x.col(v);
    // The row-wise steps go to the workers in blocks of rows.
    numlib::Pool* pool =
        static_cast<double>(n) * (r + 1) >= c.st.workers.min_work ? c.wk.pool : nullptr;
    auto rows = [&](auto&& body) { blocks(pool, n, body); };
    if (c.categorical(v)) {
        const int s = decode(t);
        int zeros = 0;
        int pos = 0;
        for (int i = 0; i < n; ++i) {
            const bool in_subset = c.ctab(s + decode(xv[i])) != 0.0f;
            if (b[i] > 0.0f && c.w(i + 1) > 0.0f) {
                ++pos;
                if (!in_subset) ++zeros;
            }
            col[i] = (b[i] > 0.0f && in_subset != neg) ? b[i] : 0.0f;
        }
        if (zeros == 0 || zeros == pos) return false;
    } else {
        rows([&](int lo, int hi) {
            for (int i = lo; i < hi; ++i) {
                if (!(b[i] > 0.0f)) {
                    col[i] = 0.0f;
                } else if (form == 1) {
                    col[i] = b[i] * (xv[i] - t);
                } else {
                    col[i] = b[i] * std::max(0.0f, neg ? t - xv[i] : xv[i] - t);
                }
            }
        });
    }
    double sw = 0.0;
    for (int i = 0; i < n; ++i) sw += static_cast<double>(c.w(i + 1)) * col[i];
    const double mu = sw / c.wsum;
    const float* w = c.in.w;
    // s2, a and the projections in row order, one sweep on the calling thread (sweeps by
    // groups of columns on the workers read each row's lines again: slower at 10^6 rows).
    double s2 = 0.0;
    double a = 0.0;
    double* __restrict f = c.fs.ptr(1);
    for (int j = 0; j < r; ++j) f[j] = 0.0;
    for (int i = 0; i < n; ++i) {
        if (!(col[i] > 0.0f)) continue;
        const double wv = static_cast<double>(w[i]) * col[i];
        s2 += wv * (col[i] - mu);
        a += wv * (c.y(i + 1) - c.ybar);
        const double* __restrict q = c.qrow(i + 1);
        for (int j = 0; j < r; ++j) f[j] += wv * q[j];
    }
    if (s2 <= 0.0) return false;
    double s2p = s2;
    for (int j = 0; j < r; ++j) s2p -= f[j] * f[j];
    if (s2p < 1.0e-4 * s2) return false;
    const double root = std::sqrt(s2p);
    double da = a;
    for (int j = 1; j <= r; ++j) da -= c.d(j) * f[j - 1];
    c.d(r + 1) = da / root;
    // The new orthonormal column (z - sum_j f_j q_j) / root with z = value - mu, four rows
    // at a time; each row's sum keeps its order. Until a column enters, the orthonormal
    // table holds nothing at column r that anything reads.
    rows([&](int lo, int hi) {
        int i = lo;
        for (; i + 4 <= hi; i += 4) {
            double* q0 = c.qrow(i + 1);
            double* q1 = c.qrow(i + 2);
            double* q2 = c.qrow(i + 3);
            double* q3 = c.qrow(i + 4);
            double s0 = 0.0, s1 = 0.0, s2_ = 0.0, s3 = 0.0;
            for (int j = 0; j < r; ++j) {
                s0 += f[j] * q0[j];
                s1 += f[j] * q1[j];
                s2_ += f[j] * q2[j];
                s3 += f[j] * q3[j];
            }
            q0[r] = (col[i] - mu - s0) / root;
            q1[r] = (col[i + 1] - mu - s1) / root;
            q2[r] = (col[i + 2] - mu - s2_) / root;
            q3[r] = (col[i + 3] - mu - s3) / root;
        }
        for (; i < hi; ++i) {
            double* q = c.qrow(i + 1);
            double sum = 0.0;
            for (int j = 0; j < r; ++j) sum += f[j] * q[j];
            q[r] = (col[i] - mu - sum) / root;
        }
    });
    ++r;
    return true;
}

// Per-worker scratch of the candidate searches.
struct Scratch {
    std::vector<double> dd;    // nk: y-coefficients with the trial term's appended
    std::vector<double> pc;    // nk: knot-search accumulators P_j
    std::vector<double> hc;    // nk: knot-search accumulators H_j
    std::vector<double> sums;  // (nk + 3) (nc_max + 1): per-category sums of the subset search
    std::vector<int> iscr;     // 2 nc_max: the subset search's order list and counts
};

// The trial linear term z = parent * (x - t) of an ordinal variable, t its smallest value,
// orthogonalized against the first r columns as update(1, ...) would: its orthonormal
// value at observation i is (z(i) - mu - sum_j f_j q_j(i)) / root, formed where the
// knot search reads it.
struct Linear {
    bool entered = false;
    float t = 0.0f;
    double mu = 0.0, root = 1.0;
    double d = 0.0;  // y-coefficient
};

// Gram-Schmidt factors of the trial linear terms of the ordinal variables vs[0..nv-1]
// with parent values b, over the parent's positive observations (the only ones the knot
// search reads): one sweep over the rows serves all of them, each sum in row order as
// for one variable alone. lt[g] and f + g * ld receive variable vs[g]'s.
void trials(const Ctx& c, const float* b, const int* vs, int nv, int r, Linear* lt, double* f,
            std::size_t ld) {
    const int n = c.in.n;
    constexpr int kMax = 16;  // variables per sweep
    for (int g0 = 0; g0 < nv; g0 += kMax) {
        const int ng = std::min(kMax, nv - g0);
        const float* xv[kMax];
        float t[kMax];
        double sw[kMax], mu[kMax], s2[kMax], a[kMax];
        for (int g = 0; g < ng; ++g) {
            lt[g0 + g] = Linear{};
            lt[g0 + g].t = t[g] = c.xmin(vs[g0 + g]);
            xv[g] = c.x.col(vs[g0 + g]);
            sw[g] = s2[g] = a[g] = 0.0;
            double* fg = f + static_cast<std::size_t>(g0 + g) * ld;
            for (int j = 0; j < r; ++j) fg[j] = 0.0;
        }
        const float* w = c.in.w;
        const float* y = c.in.y;
        for (int i = 0; i < n; ++i) {
            if (!(b[i] > 0.0f)) continue;
            for (int g = 0; g < ng; ++g) sw[g] += static_cast<double>(w[i]) * (b[i] * (xv[g][i] - t[g]));
        }
        for (int g = 0; g < ng; ++g) mu[g] = sw[g] / c.wsum;
        for (int i = 0; i < n; ++i) {
            if (!(b[i] > 0.0f && w[i] > 0.0f)) continue;
            const double* __restrict q = c.qrow(i + 1);
            const double ry = y[i] - c.ybar;
            for (int g = 0; g < ng; ++g) {
                const float col = b[i] * (xv[g][i] - t[g]);
                if (!(col > 0.0f)) continue;
                const double wv = static_cast<double>(w[i]) * col;
                s2[g] += wv * (col - mu[g]);
                a[g] += wv * ry;
                double* __restrict fg = f + static_cast<std::size_t>(g0 + g) * ld;
                for (int j = 0; j < r; ++j) fg[j] += wv * q[j];
            }
        }
        for (int g = 0; g < ng; ++g) {
            Linear& l = lt[g0 + g];
            const double* fg = f + static_cast<std::size_t>(g0 + g) * ld;
            if (s2[g] <= 0.0) continue;
            double s2p = s2[g];
            for (int j = 0; j < r; ++j) s2p -= fg[j] * fg[j];
            if (s2p < 1.0e-4 * s2[g]) continue;
            l.root = std::sqrt(s2p);
            l.mu = mu[g];
            double da = a[g];
            for (int j = 1; j <= r; ++j) da -= c.d(j) * fg[j - 1];
            l.d = da / l.root;
            l.entered = true;
        }
    }
}

bool eligible(const Ctx& c, int v, int m) {
    return c.lx(v) != 0 && c.varies(v) && jf(m, v, c.tb.col(1)) == 0 &&
           elg(c.st, v, m, c.in.lx, c.tb.col(1), c.ctab.ptr(1)) == 1;
}

// Best knot of the hinge parent * (x - t)+ on ordinal v.
struct Knot {
    float crit = kBig;  // best negative RSS reduction, kBig when none qualified
    float t = 0.0f;
    bool found = false;
    std::int64_t added = 0;  // positive observations added to the sums
};

// One observation as the sorted view holds it: x, w and y, or x and y alone when every
// weight of the pass is the same.
struct Weighed {
    float x, w, y;
};
struct Unweighed {
    float x, y;
};

// For every variable a knot search can visit (ordinal, not linear-only, varying), its
// observations in the order of its order-table column, built once per pass; the order
// table gives each position's row. Empty when its memory cannot be had.
class Sorted {
public:
    bool empty() const { return weighed_ == nullptr && unweighed_ == nullptr; }
    // Variable v's records, null when it has none or the view holds the other kind.
    const Weighed* weighed(int v) const {
        return weighed_ && at_[v] >= 0 ? weighed_.get() + at_[v] : nullptr;
    }
    const Unweighed* unweighed(int v) const {
        return unweighed_ && at_[v] >= 0 ? unweighed_.get() + at_[v] : nullptr;
    }
    float weight() const { return w0_; }  // every weight, in the unweighed view
    friend Sorted sorted(const Ctx& c, numlib::Pool* pool);

private:
    std::unique_ptr<Weighed[]> weighed_;
    std::unique_ptr<Unweighed[]> unweighed_;
    std::vector<std::ptrdiff_t> at_;  // 1-based v: first record of v, -1 without one
    float w0_ = 0.0f;
};

Sorted sorted(const Ctx& c, numlib::Pool* pool) {
    const int n = c.in.n, p = c.in.p;
    Sorted sv;
    if (c.in.nk < 2) return sv;  // no term past the first: no knot search
    const float* w = c.in.w;
    const bool same = std::all_of(w, w + n, [&](float a) { return a == w[0]; });
    const std::size_t size = same ? sizeof(Unweighed) : sizeof(Weighed);
    std::size_t count = 0;
    std::vector<int> vars;
    try {
        sv.at_.assign(static_cast<std::size_t>(p) + 1, -1);
        for (int v = 1; v <= p; ++v) {
            if ((c.lx(v) != 1 && c.lx(v) != 2) || !c.varies(v)) continue;
            if (count > static_cast<std::size_t>(PTRDIFF_MAX) / size - n) return Sorted{};
            sv.at_[static_cast<std::size_t>(v)] = static_cast<std::ptrdiff_t>(count);
            count += static_cast<std::size_t>(n);
            vars.push_back(v);
        }
    } catch (const std::bad_alloc&) {
        return Sorted{};
    }
    if (vars.empty()) return Sorted{};
    if (same) {
        sv.unweighed_.reset(new (std::nothrow) Unweighed[count]);
        sv.w0_ = w[0];
    } else {
        sv.weighed_.reset(new (std::nothrow) Weighed[count]);
    }
    if (sv.empty()) return Sorted{};
    // Blocks of positions of every variable; the workers touch the memory first.
    constexpr int kBlock = 1 << 15;
    const std::size_t per = static_cast<std::size_t>((n + kBlock - 1) / kBlock);
    auto fill = [&](std::size_t k, int) {
        const int v = vars[k / per];
        const int lo = static_cast<int>(k % per) * kBlock;
        const int hi = std::min(n, lo + kBlock);
        const int* ord = c.order.col(v);
        const float* xv = c.x.col(v);
        const float* y = c.in.y;
        if (same) {
            Unweighed* o = sv.unweighed_.get() + sv.at_[static_cast<std::size_t>(v)];
            for (int pos = lo; pos < hi; ++pos) {
                const int i = ord[pos] - 1;
                o[pos] = Unweighed{xv[i], y[i]};
            }
        } else {
            Weighed* o = sv.weighed_.get() + sv.at_[static_cast<std::size_t>(v)];
            for (int pos = lo; pos < hi; ++pos) {
                const int i = ord[pos] - 1;
                o[pos] = Weighed{xv[i], w[i], y[i]};
            }
        }
    };
    const bool spread = static_cast<double>(count) >= c.st.workers.min_work;
    numlib::run(spread ? pool : nullptr, vars.size() * per, fill);
    return sv;
}

// Observations with positive parent value and positive weight.
int positives(const Ctx& c, const float* b) {
    int np = 0;
    for (int i = 0; i < c.in.n; ++i) np += (b[i] > 0.0f && c.in.w[i] > 0.0f) ? 1 : 0;
    return np;
}

// Where the knot search reads an observation: the one at sort position pos (0-based) of
// the variable is row row(pos) (0-based) of the columns. ahead(pos, ...) runs as the walk
// reaches pos and asks for what later positions will read; the rows of x, w, y, b and q
// lie far apart in memory. Both are inlined always: GCC drops a call of one kept out of
// line, prefetches and all, since it writes nothing.
struct ByRow {  // x, w and y through the order table
    const int* ord;
    const float *xv, *w, *y;
    int row(int pos) const { return ord[pos] - 1; }
    float x(int, int k) const { return xv[k]; }
    float wt(int, int k) const { return w[k]; }
    float yv(int, int k) const { return y[k]; }
    // The values of the row kAhead positions on; the orthonormal row of a positive
    // observation as the walk counts it, shortly before the block add reads it.
    [[gnu::always_inline]] void ahead(int pos, const float* b, const double*, int, int) const {
        if (pos < kAhead) return;
        const int k = row(pos - kAhead);
        prefetch(xv + k);
        prefetch(b + k);
        prefetch(w + k);
        prefetch(y + k);
    }
    static constexpr bool kRowAtCount = true;
};

template <class Rec>
struct BySorted {  // x, w and y from the sorted view, in sequence
    const int* ord;
    const Rec* obs;
    float w0;  // the weight of every observation, for Unweighed records
    int row(int pos) const { return ord[pos] - 1; }
    float x(int pos, int) const { return obs[pos].x; }
    float wt(int pos, int) const {
        if constexpr (std::is_same_v<Rec, Weighed>) {
            return obs[pos].w;
        } else {
            (void)pos;
            return w0;
        }
    }
    float yv(int pos, int) const { return obs[pos].y; }
    // The parent value kFar positions on, and kNear positions on, once that value has
    // arrived, the orthonormal row of a positive observation.
    static constexpr int kFar = 48, kNear = 16;
    [[gnu::always_inline]] void ahead(int pos, const float* b, const double* q, int nk,
                                      int r0) const {
        if (pos >= kFar) prefetch(b + row(pos - kFar));
        if (pos < kNear) return;
        const int k = row(pos - kNear);
        if (wt(pos - kNear, k) > 0.0f && b[k] > 0.0f) {
            const double* qk = q + static_cast<std::ptrdiff_t>(k) * nk;
            for (int j = 0; j < r0; j += 8) prefetch(qk + j);
        }
    }
    static constexpr bool kRowAtCount = false;
};

// Scores every admissible knot of ordinal v for the hinge parent * (x - t)+ with parent
// values b, walking v's sorted values from the top and moving the running sums from knot
// to knot. The basis has r0 columns in the orthonormal table plus, when lt entered, the
// trial linear term lt (factors f); dd holds the y-coefficients of all of them.
template <class Src>
Knot knots(const Ctx& c, const Src& src, const float* b, int v, int r0, const Linear& lt,
           const double* f, const double* dd, double* __restrict P, double* __restrict H,
           int np, int mn, int me, int mel) {
    const int n = c.in.n;
    const int nk = c.in.nk;
    const bool tr = lt.entered;
    const int r = tr ? r0 + 1 : r0;
    const double ybar = c.ybar;
    const double xc = 0.5 * (static_cast<double>(c.xmax(v)) + c.xmin(v));
    Knot best;
    double S = 0, A = 0, Q = 0, Cb = 0, E = 0, G = 0, Fy = 0;
    float u = 0.0f;
    bool first = true;
    int nc = 0, nb = np, na = -1;
    auto positive = [&](int pos, int k) { return src.wt(pos, k) > 0.0f && b[k] > 0.0f; };
    int i = n;  // 1-based position
    while (i > 1) {
        const int j0 = i;
        bool found = false;
        for (;;) {
            const int k = src.row(i - 1);
            src.ahead(i - 1, b, c.wk.q, nk, r0);
            if (positive(i - 1, k)) {
                if constexpr (Src::kRowAtCount) {
                    const double* q = c.wk.q + static_cast<std::ptrdiff_t>(k) * nk;
                    for (int j = 0; j < r0; j += 8) prefetch(q + j);
                }
                ++nc;
                --nb;
                ++na;
            }
            if (src.x(i - 1, k) > src.x(i - 2, src.row(i - 2)) && nc >= mn && nb >= mel &&
                na >= me) {
                found = true;
                break;
            }
            --i;
            if (i <= 1) break;
        }
        if (!found) break;
        nc = 0;
        const float t = src.x(i - 1, src.row(i - 1));
        if (first) {
            for (int j = 0; j < r; ++j) P[j] = H[j] = 0.0;
            first = false;
        } else {
            const double delta = static_cast<double>(u) - t;
            G += Fy * delta;
            Cb += E * delta;
            S += (2.0 * A - (static_cast<double>(t) + u - 2.0 * xc) * Q) * delta;
            for (int j = 0; j < r; ++j) P[j] += H[j] * delta;
        }
        for (int pos = i - 1; pos < j0; ++pos) {
            const int k = src.row(pos);
            if (!positive(pos, k)) continue;
            const float bk = b[k], wk = src.wt(pos, k), xk = src.x(pos, k);
            const double dx = static_cast<double>(xk) - t;
            const double h = static_cast<double>(bk) * wk;
            const double om = static_cast<double>(bk) * bk * wk;
            const double ry = src.yv(pos, k) - ybar;
            const double dh = dx * h;
            G += ry * dh;
            Fy += ry * h;
            Cb += dh;
            E += h;
            S += dx * dx * om;
            Q += om;
            A += (xk - xc) * om;
            const double* __restrict q = c.wk.q + static_cast<std::ptrdiff_t>(k) * nk;
            double fq = 0.0;
            for (int j = 0; j < r0; ++j) {
                P[j] += q[j] * dh;
                H[j] += q[j] * h;
                fq += f[j] * q[j];
            }
            if (tr) {
                const double z = static_cast<float>(bk * (xk - lt.t)) - lt.mu;
                const double qk = (z - fq) / lt.root;
                P[r0] += qk * dh;
                H[r0] += qk * h;
            }
            ++best.added;
        }
        const double D = S - Cb * Cb / c.wsum;
        if (D > 0.0) {
            double a = 0.0;
            double pp = 0.0;
            for (int j = 0; j < r; ++j) {
                a += dd[j] * P[j];
                pp += P[j] * P[j];
            }
            const double bb = D - pp;
            if (D * 1.0e-4 < bb) {
                const double red = (G - a) * (G - a) / bb;
                if (-red < best.crit) {
                    best.crit = static_cast<float>(-red);
                    best.t = t;
                    best.found = true;
                }
            }
        }
        u = t;
        --i;
    }
    return best;
}

void blf(const Ctx& c, int m) {
    float* b = c.parent();
    for (int i = 0; i < c.in.n; ++i) b[i] = m == 0 ? 1.0f : c.bx(i + 1, m);
}

// A parent handed out by the queue in this iteration.
struct Parent {
    int m = 0, qv = 0;  // basis function and remembered variable
    int pos = 0;        // its queue cursor
    bool usable = false;
    int np = 0, mn = 0, me = 0, mel = 0;
    const float* b = nullptr;  // parent values
    int first = 0, count = 0;  // its candidates
};

// One (parent, variable) candidate and what scoring it found.
struct Cand {
    int e = 0, v = 0;        // parent (index into the iteration's parents) and variable
    std::size_t sub = 0;     // categorical: offset of its subset vector
    std::size_t lin = 0;     // ordinal: position of its trial linear term
    bool found = false;      // categorical: a split was found
    float crit = kBig;       // best negative RSS reduction of the subset or knot search
    bool entered = false;    // ordinal: the trial linear term entered the basis
    double rss = 0.0;        // ordinal: RSS with the trial linear term
    bool knot = false;       // ordinal: some knot qualified; t is the best
    float t = 0.0f;
    int rank = 0;
    std::int64_t added = 0, ns = 0;
};

void copy_col(const Ctx& c, int from, float* to) {
    for (int f = 1; f <= 4; ++f) to[f - 1] = c.tb(f, from);
}

}  // namespace

double sortedbytes(const PassInput& in) {
    if (in.nk < 2) return 0.0;
    int nv = 0;
    for (int v = 0; v < in.p; ++v) nv += in.lx[v] == 1 || in.lx[v] == 2 ? 1 : 0;
    return static_cast<double>(sizeof(Weighed)) * in.n * nv;
}

void mnspan(int ms, float alf, int nv, int np, int& mn, int& me, int& mel) {
    // Each logarithm is rounded to single precision from the library's own double one.
    auto ln = [](float v) { return static_cast<float>(numlib::flog(static_cast<double>(v))); };
    const float a = -ln(1.0f - alf);
    const float ratio = a / static_cast<float>(static_cast<double>(nv) * np);
    const float fmn =
        static_cast<float>(-static_cast<double>(ln(ratio)) / static_cast<double>(1.732868f));
    const float gme = 0.125f * alf / static_cast<float>(nv);
    const float fme =
        static_cast<float>(-static_cast<double>(ln(gme)) / static_cast<double>(0.693147f));
    if (ms <= 0) {
        me = numlib::toint(static_cast<float>(fme + 0.5f));
        mn = numlib::toint(static_cast<float>(fmn + 0.5f));
    } else {
        me = numlib::toint(static_cast<float>(fme * static_cast<float>(ms) / fmn + 0.5f));
        mn = ms;
    }
    mn = std::max(mn, 1);  // a span below one observation would divide by zero below
    me = std::max({me, mn, 2});
    // In 64 bits: a span near the 32-bit limit (ms above about 5.5e8) must not wrap. Every
    // value then is exact; the results are held to the 32-bit range.
    using i64 = std::int64_t;
    const i64 ns = i64{np} - 2 * i64{me} - 1;
    const i64 q = ns / mn;
    const i64 rl = ns - q * mn;
    const i64 rr = (q + 1) * mn - ns;
    const i64 e = std::min(rl, rr);
    const i64 sg = rl > rr ? -1 : 1;
    const i64 h = e / 2;
    i64 lo = me + sg * h;
    const i64 top = me + sg * h;
    if (e % 2 != 0) lo += sg;
    auto clamp32 = [](i64 v) { return static_cast<int>(std::clamp<i64>(v, INT32_MIN, INT32_MAX)); };
    mel = clamp32(lo);
    me = clamp32(top);
}

int nord(int m, const float* tb_) {
    Mat1<const float> tb(tb_, 5);
    int count = 0;
    for (int r = m, prev = m + 1; r > 0 && r < prev; prev = r, r = decode(tb(4, r))) ++count;
    return count;
}

int jf(int m, int v, const float* tb_) {
    Mat1<const float> tb(tb_, 5);
    for (int r = m, prev = m + 1; r > 0 && r < prev; prev = r, r = decode(tb(4, r))) {
        if (decode_var(tb(2, r)) == v) return 1;
    }
    return 0;
}

int jft(int k, int v, const float* tb_) {
    Mat1<const float> tb(tb_, 5);
    for (int m = 1; m <= k; ++m) {
        if (decode_var(tb(2, m)) == v) return 1;
    }
    return 0;
}

int ieq(float a, float b, float s) { return std::fabs((a - b) / s) < 1.0e-5f ? 1 : 0; }

int newb(int m, const float* tb_) {
    Mat1<const float> tb(tb_, 5);
    for (int j = 1; j < m; ++j) {
        if (ieq(tb(2, j), tb(2, m), 1.0f) && ieq(tb(3, j), tb(3, m), 1.0f) &&
            ieq(tb(4, j), tb(4, m), 1.0f)) {
            return 1;
        }
    }
    return 0;
}

int zarngo(State& st, const PassInput& in, float& lin0, float* tb_, float* ctab_,
           const PassWork& wk, PassSummary* summary, PassCounters* counters) {
    Ctx c(st, in, wk, tb_, ctab_);
    const int n = in.n;
    const int p = in.p;
    const int nk = in.nk;
    const PassSettings& ps = st.pass;

    // Knot charge from the relative charges of the predictors that vary.
    int nv0 = 0;
    float rel = 0.0f;
    for (int j = 1; j <= p; ++j) {
        if (c.lx(j) == 0 || !c.varies(j)) continue;
        ++nv0;
        const int role = std::abs(c.lx(j));
        float cj = role == 1 ? 1.0f : (role == 2 ? ps.cta : ps.ctl);
        if (in.mi == 1) cj = std::min(cj, ps.cta);
        rel += cj;
    }

    double wsum = 0.0, wy = 0.0, w2 = 0.0;
    for (int i = 1; i <= n; ++i) {
        wsum += c.w(i);
        wy += static_cast<double>(c.w(i)) * c.y(i);
        w2 += static_cast<double>(c.w(i)) * c.w(i);
    }
    const double ybar = wy / wsum;
    const double neff = wsum * wsum / w2;
    double vsum = 0.0;
    for (int i = 1; i <= n; ++i) {
        const double e = c.y(i) - ybar;
        vsum += c.w(i) * e * e;
    }
    const double var = vsum / wsum;
    const double g0 = var / ((1.0 - 1.0 / neff) * (1.0 - 1.0 / neff));
    c.wsum = wsum;
    c.ybar = ybar;
    if (summary != nullptr) *summary = PassSummary{wsum, ybar, neff, var, g0, 0, 0, 0.0f, 0.0f};

    if (nv0 == 0) {
        lin0 = static_cast<float>(ybar);
        for (int m = 1; m <= nk; ++m) {
            c.tb(1, m) = 0.0f;
            c.tb(5, m) = 0.0f;
        }
        return kNoPredictor;
    }
    if (nv0 == 1) rel = ps.ctl;
    const float mean_rel = rel / static_cast<float>(nv0);
    const float charge = mean_rel * in.df;

    const double cmax = neff - charge - 2.0;
    int s_first = 0;
    for (int j = 1; j <= p; ++j) {
        if (c.categorical(j)) s_first = decode(c.ctab(2 * j + 1));
    }
    const float fln = ps.fln >= 0.0f ? ps.fln : static_cast<float>(1.0 + 4.0 / neff);

    // Candidates of one iteration: every (parent, variable) pair is scored into a slot of
    // its own, possibly on several workers, and the decisions are then replayed in the
    // order of a serial search.
    std::vector<float> ones(static_cast<std::size_t>(n), 1.0f);
    int ncmax = 0;
    for (int j = 1; j <= p; ++j) {
        if (c.categorical(j)) ncmax = std::max(ncmax, c.ncat(j));
    }
    const int workers = wk.pool != nullptr ? wk.pool->size() : 1;
    std::vector<Scratch> scratch(static_cast<std::size_t>(workers));
    for (Scratch& sc : scratch) {
        for (auto* v : {&sc.dd, &sc.pc, &sc.hc}) v->resize(static_cast<std::size_t>(nk) + 1);
        sc.sums.resize(static_cast<std::size_t>(nk + 3) * (ncmax + 1));
        sc.iscr.resize(2 * static_cast<std::size_t>(ncmax));
    }
    std::vector<Parent> parents;
    std::vector<Cand> cands;
    std::vector<float> subsets;
    std::vector<int> lins;            // ordinal candidates, parent by parent
    std::vector<int> linv;            // their variables
    std::vector<std::size_t> groups;  // their sweeps: lins[groups[g] .. groups[g + 1])
    std::vector<Linear> lts;          // trial linear terms, by position in lins
    std::vector<double> fs;           // their projections, nk + 1 per position
    const std::size_t ld = static_cast<std::size_t>(nk) + 1;
    std::vector<int> npos(static_cast<std::size_t>(nk) + 1);  // positive observations, by term
    std::vector<std::size_t> byload, ready;  // with workers: sweeps by cost, candidates ready
    std::vector<double> costs;                 // the candidates' estimated work

    // Made last: whatever the pass allocates from here on and cannot get makes it start
    // again without the view (below).
    Sorted view = wk.sorted ? sorted(c, wk.pool) : Sorted{};

    double rss = 0.0;
    float cpar = 0.0f;
    int kr = 0, r = 0, it = 0;
    const PassCounters counted = counters != nullptr ? *counters : PassCounters{};
    auto forward = [&](const Sorted& sv) {
        rss = wsum * var;
        cpar = 1.0f;
        int s0 = s_first;
        kr = r = it = 0;
        if (counters != nullptr) {
            *counters = counted;
            counters->sorted = !sv.empty();
        }
        std::fill(npos.begin(), npos.end(), -1);
        addpar0(st, nk + 1);
        float best[4] = {0, 0, 0, 0};
        float cand[4];
        while (kr < nk && cpar < cmax) {
            ++it;
            itrpar(st, it);
            const int kl = kr;
            float lbest = kBig;
            bool found = false;
            int s = s0;
            const double a0 = rss / wsum;

            // The parents of this iteration and their candidates.
            parents.clear();
            cands.clear();
            std::size_t nsub = 0;
            double work = 0.0;
            int last_b = -1;  // last parent whose values a serial search would have loaded
            for (;;) {
                Parent pa;
                nxtpar(st, pa.m, pa.qv);
                if (pa.m < 0) break;
                pa.pos = tellpar(st);
                pa.first = static_cast<int>(cands.size());
                const int m = pa.m;
                bool usable = nord(m, c.tb.col(1)) < in.mi;
                if (usable) {
                    last_b = m;
                    pa.b = m == 0 ? ones.data() : c.bx.col(m);
                    int& np = npos[static_cast<std::size_t>(m)];
                    if (np < 0) np = positives(c, pa.b);
                    pa.np = np;
                }
                usable = usable && pa.np > ps.mincnt;
                int nv = 0;
                if (usable) {
                    for (int v = 1; v <= p; ++v) nv += eligible(c, v, m) ? 1 : 0;
                    usable = nv > 0;
                }
                if (usable) {
                    mnspan(in.ms, ps.alf, nv, pa.np, pa.mn, pa.me, pa.mel);
                    usable = pa.np > std::max(pa.me, pa.mel);
                }
                pa.usable = usable;
                if (usable) {
                    const int vlo = pa.qv == 0 ? 1 : pa.qv;
                    const int vhi = pa.qv == 0 ? p : pa.qv;
                    for (int v = vlo; v <= vhi; ++v) {
                        if (!eligible(c, v, m)) continue;
                        Cand cd;
                        cd.e = static_cast<int>(parents.size());
                        cd.v = v;
                        if (c.lx(v) < 0) {
                            cd.sub = nsub;
                            nsub += static_cast<std::size_t>(c.ncat(v));
                        }
                        cands.push_back(cd);
                        work += static_cast<double>(pa.np) * (r + 2);
                    }
                }
                pa.count = static_cast<int>(cands.size()) - pa.first;
                parents.push_back(pa);
            }
            const int end_pos = tellpar(st);
            if (subsets.size() < nsub) subsets.resize(nsub);
            const bool spread =
                wk.pool != nullptr && cands.size() > 1 && work >= st.workers.min_work;

            // The trial linear terms: one sweep over the rows per parent, or, with workers,
            // per share of a parent's variables, about 2 shares per worker in all, each
            // parent's in proportion to its work.
            lins.clear();
            linv.clear();
            groups.clear();
            double trial_work = 0.0;
            for (const Parent& pa : parents) trial_work += static_cast<double>(pa.np) * pa.count;
            for (const Parent& pa : parents) {
                const std::size_t start = lins.size();
                for (int k = pa.first; k < pa.first + pa.count; ++k) {
                    Cand& cd = cands[static_cast<std::size_t>(k)];
                    if (c.lx(cd.v) < 0) continue;
                    cd.lin = lins.size();
                    lins.push_back(k);
                    linv.push_back(cd.v);
                }
                const std::size_t cnt = lins.size() - start;
                if (cnt == 0) continue;
                const double share = static_cast<double>(pa.np) * pa.count / trial_work;
                const std::size_t parts =
                    spread ? std::clamp<std::size_t>(
                                 static_cast<std::size_t>(std::ceil(2.0 * workers * share)), 1, cnt)
                           : 1;
                for (std::size_t g = 0; g < parts; ++g) groups.push_back(start + cnt * g / parts);
            }
            groups.push_back(lins.size());
            if (lts.size() < lins.size()) lts.resize(lins.size());
            if (fs.size() < lins.size() * ld) fs.resize(lins.size() * ld);
            auto linear = [&](std::size_t g) {
                const std::size_t lo = groups[g], hi = groups[g + 1];
                const Cand& first = cands[static_cast<std::size_t>(lins[lo])];
                const Parent& pa = parents[static_cast<std::size_t>(first.e)];
                trials(c, pa.b, linv.data() + lo, static_cast<int>(hi - lo), r, lts.data() + lo,
                       fs.data() + lo * ld, ld);
            };
            const std::size_t ngroups = groups.size() - 1;
            numlib::Pool* const team = spread ? wk.pool : nullptr;

            // Scoring: each candidate reads the shared state and writes only its slot.
            auto score = [&](std::size_t k, int worker) {
                Cand& cd = cands[k];
                const Parent& pa = parents[static_cast<std::size_t>(cd.e)];
                Scratch& sc = scratch[static_cast<std::size_t>(worker)];
                const int v = cd.v;
                if (c.lx(v) < 0) {
                    const int nc = c.ncat(v);
                    float col[5] = {0, 0, 0, 0, 0};
                    cd.found = csp(v, nc, 1, n, in.x, in.y, in.w, nk, col, subsets.data() + cd.sub,
                                   0, ybar, c.d.ptr(1), r, pa.np, wsum, pa.me, pa.b, wk.q,
                                   sc.sums.data(), sc.iscr.data()) > 0;
                    cd.crit = col[0];
                    return;
                }
                const Linear& lt = lts[cd.lin];
                cd.entered = lt.entered;
                cd.rss = lt.entered ? rss - lt.d * lt.d : rss;
                if (c.lx(v) == 3 || kl + 1 >= nk || pa.np <= pa.me + pa.mel) return;
                for (int j = 0; j < r; ++j) sc.dd[static_cast<std::size_t>(j)] = c.d(j + 1);
                sc.dd[static_cast<std::size_t>(r)] = lt.d;
                const auto t0 = counters != nullptr ? std::chrono::steady_clock::now()
                                                    : std::chrono::steady_clock::time_point{};
                const int* ord = c.order.col(v);
                auto search = [&](const auto& src) {
                    return knots(c, src, pa.b, v, r, lt, fs.data() + cd.lin * ld, sc.dd.data(),
                                 sc.pc.data(), sc.hc.data(), pa.np, pa.mn, pa.me, pa.mel);
                };
                const Weighed* wv = sv.weighed(v);
                const Unweighed* uv = sv.unweighed(v);
                const Knot kn = wv != nullptr   ? search(BySorted<Weighed>{ord, wv, 0.0f})
                                : uv != nullptr ? search(BySorted<Unweighed>{ord, uv, sv.weight()})
                                                : search(ByRow{ord, c.x.col(v), in.w, in.y});
                if (counters != nullptr) {
                    cd.ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now() - t0).count();
                }
                cd.crit = kn.crit;
                cd.knot = kn.found;
                cd.t = kn.t;
                cd.added = kn.added;
                cd.rank = cd.entered ? r + 1 : r;
            };
            const auto started = counters != nullptr ? std::chrono::steady_clock::now()
                                                     : std::chrono::steady_clock::time_point{};
            if (team == nullptr) {
                for (std::size_t g = 0; g < ngroups; ++g) linear(g);
                for (std::size_t k = 0; k < cands.size(); ++k) score(k, 0);
            } else {
                // One run on the workers: each takes the costliest trial sweep left while
                // there is one, else the costliest candidate whose trial term is made (a
                // categorical candidate needs none), else waits for a sweep to end.
                auto sweep_cost = [&](std::size_t g) {
                    const Cand& first = cands[static_cast<std::size_t>(lins[groups[g]])];
                    const double np = parents[static_cast<std::size_t>(first.e)].np;
                    return 2.0 * n + np * static_cast<double>(groups[g + 1] - groups[g]) * (r + 3);
                };
                byload.resize(ngroups);
                std::iota(byload.begin(), byload.end(), std::size_t{0});
                std::stable_sort(byload.begin(), byload.end(), [&](std::size_t x, std::size_t y) {
                    return sweep_cost(x) > sweep_cost(y);
                });
                costs.resize(cands.size());
                for (std::size_t k = 0; k < cands.size(); ++k) {
                    const Cand& cd = cands[k];
                    const Parent& pa = parents[static_cast<std::size_t>(cd.e)];
                    const double np = pa.np;
                    costs[k] = c.lx(cd.v) < 0 ? n + np + std::pow(c.ncat(cd.v), 2.0) * (r + 3)
                               : c.lx(cd.v) == 3 || kl + 1 >= nk || pa.np <= pa.me + pa.mel
                                   ? 0.0
                                   : n + np * (r + 2);
                }
                ready.clear();
                for (std::size_t k = 0; k < cands.size(); ++k) {
                    if (c.lx(cands[k].v) < 0) ready.push_back(k);
                }
                ready.resize(cands.size());
                std::size_t nready = cands.size() - lins.size();
                std::size_t next = 0;
                int running = 0;  // sweeps under way
                numlib::Mutex mu;
                numlib::CondVar changed;
                constexpr std::size_t kNone = static_cast<std::size_t>(-1);
                team->run(static_cast<std::size_t>(team->size()), [&](std::size_t, int worker) {
                    for (;;) {
                        std::size_t g = kNone, k = kNone;
                        {
                            numlib::LockGuard hold(mu);
                            while (g == kNone && k == kNone) {
                                if (next < ngroups) {
                                    g = byload[next++];
                                    ++running;
                                } else if (nready > 0) {
                                    std::size_t at = 0;
                                    for (std::size_t t = 1; t < nready; ++t) {
                                        if (costs[ready[t]] > costs[ready[at]]) at = t;
                                    }
                                    k = ready[at];
                                    ready[at] = ready[--nready];
                                } else if (running == 0) {
                                    return;
                                } else {
                                    changed.wait(mu);
                                }
                            }
                        }
                        if (k != kNone) {
                            score(k, worker);
                            continue;
                        }
                        linear(g);
                        numlib::LockGuard hold(mu);
                        --running;
                        for (std::size_t t = groups[g]; t < groups[g + 1]; ++t) {
                            ready[nready++] = static_cast<std::size_t>(lins[t]);
                        }
                        changed.notify_all();
                    }
                });
            }
            if (counters != nullptr) {
                counters->search_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count();
            }

            // Replay in the serial order: the scratch columns of tb and ctab, ties, the
            // duplicate checks and the subset cursor behave as in a one-by-one search.
            for (const Parent& pa : parents) {
                seekpar(st, pa.pos);
                if (!pa.usable) {
                    updpar(st, 0, -1.0);
                    continue;
                }
                const int m = pa.m;
                int qv = pa.qv;
                float tbest = kBig;
                float fbest = static_cast<float>(a0);  // a parent with no candidate gains 0
                for (int k = pa.first; k < pa.first + pa.count; ++k) {
                    const Cand& cd = cands[static_cast<std::size_t>(k)];
                    const int v = cd.v;
                    const float phi_v = jft(kl, v, c.tb.col(1)) ? 1.0f : 1.0f + in.fv;
                    const bool cat = c.lx(v) < 0;
                    double rss_c = rss;
                    int cn = kl + 1;
                    if (cat) {
                        const int nc = c.ncat(v);
                        c.tb(1, cn) = cd.crit;
                        if (nc > 1) {
                            c.tb(3, cn) = static_cast<float>(s);
                            for (int h = 1; h <= nc; ++h) c.ctab(s + h) = subsets[cd.sub + h - 1];
                        }
                        if (!cd.found) continue;
                    } else {
                        const int kk = kl + 1;
                        c.tb(2, kk) = static_cast<float>(v);
                        c.tb(3, kk) = c.xmin(v);
                        c.tb(4, kk) = static_cast<float>(m);
                        rss_c = cd.rss;
                        c.tb(1, kk) = cd.entered ? static_cast<float>(rss_c / wsum) : kBig;
                        if (c.lx(v) == 3 || kk >= nk || pa.np <= pa.me + pa.mel) {
                            c.tb(1, kk) = static_cast<float>(rss_c / wsum);
                            const float crit = c.tb(1, kk) * phi_v;
                            if (crit <= tbest && newb(kk, c.tb.col(1)) == 0) {
                                tbest = crit;
                                fbest = c.tb(1, kk);
                                qv = v;
                            }
                            if (crit <= lbest && newb(kk, c.tb.col(1)) == 0) {
                                lbest = crit;
                                copy_col(c, kk, best);
                                found = true;
                            }
                            continue;
                        }
                        cn = kl + 2;
                        c.tb(1, cn) = cd.crit;
                        if (cd.knot) c.tb(3, cn) = cd.t;
                        if (counters != nullptr) {
                            counters->knot_obs += cd.added;
                            counters->knot_cells += cd.added * cd.rank;
                            counters->knot_ns += cd.ns;
                        }
                    }
                    // Evaluation of the pair (or subset) against the linear term.
                    c.tb(2, cn) = static_cast<float>(v);
                    c.tb(4, cn) = static_cast<float>(m);
                    c.tb(1, cn) = static_cast<float>((c.tb(1, cn) + rss_c) / wsum);
                    // A hinge pair without a qualifying knot is never chosen: its knot field
                    // would still hold an earlier candidate's.
                    const bool pair = cat || (cd.knot && c.tb(1, cn) * fln < c.tb(1, kl + 1));
                    const int kk = pair ? cn : kl + 1;
                    const float crit = c.tb(1, kk) * phi_v;
                    if (crit < tbest && newb(kk, c.tb.col(1)) == 0) {
                        tbest = crit;
                        fbest = c.tb(1, kk);
                        qv = v;
                    }
                    if (crit < lbest && newb(kk, c.tb.col(1)) == 0) {
                        lbest = crit;
                        copy_col(c, kk, best);
                        found = true;
                        if (cat) {
                            const int nc = c.ncat(v);
                            for (int h = 1; h <= nc; ++h) c.ctab(s0 + h) = c.ctab(s + h);
                            s = s0 + nc;
                            best[2] = static_cast<float>(s0);
                        }
                    }
                }
                updpar(st, qv, a0 - fbest);
            }
            seekpar(st, end_pos);
            if (!found) {
                // The parent values a serial search leaves behind.
                if (last_b >= 0) blf(c, last_b);
                break;  // no candidate qualified: the pass ends
            }

            const int v = decode_var(best[1]);
            const int m = decode(best[3]);
            const bool cat = c.categorical(v);
            selpar(st, m);
            if (cat) s0 += c.ncat(v);
            for (int f = 1; f <= 4; ++f) c.tb(f, kr + 1) = best[f - 1];
            blf(c, m);
            if (update(c, 2, kr + 1, r)) rss -= c.d(r) * c.d(r);
            if (!addpar(st, kr + 1)) break;
            ++kr;
            if (kr < nk && (cat || c.xmin(v) < best[2])) {
                for (int f = 1; f <= 4; ++f) cand[f - 1] = best[f - 1];
                cand[1] = -cand[1];
                for (int f = 1; f <= 4; ++f) c.tb(f, kr + 1) = cand[f - 1];
                if (cat) {
                    float* col = c.bx.col(kr + 1);
                    const int mt = kr + 1;
                    numlib::Pool* team = static_cast<double>(n) * (r + 1) >= st.workers.min_work
                                             ? wk.pool
                                             : nullptr;
                    blocks(team, n, [&](int lo, int hi) {
                        for (int i = lo; i < hi; ++i) {
                            col[i] = phi(mt, i + 1, n, in.x, c.tb.col(1), c.ctab.ptr(1));
                        }
                    });
                } else if (update(c, 2, kr + 1, r)) {
                    rss -= c.d(r) * c.d(r);
                }
                if (!addpar(st, kr + 1)) break;
                ++kr;
            }
            cpar = static_cast<float>(r) + static_cast<float>(it) * charge + 1.0f;
        }
    };
    try {
        forward(view);
    } catch (const std::bad_alloc&) {
        if (view.empty()) throw;
        view = Sorted{};
        forward(view);
    }
    view = Sorted{};

    if (summary != nullptr) {
        summary->it = it;
        summary->kf = kr;
        summary->charge = charge;
        summary->mean_rel = mean_rel;
    }
    backward(st, in, kr, it, charge, mean_rel, wsum, ybar, neff, var, g0, lin0, tb_, wk);
    return kOk;
}

}  // namespace zarn36
