// The forward pass: enters, term by term, the hinge pair, linear term or category subset
// that lowers the weighted residual sum of squares most, keeping a Gram-Schmidt basis so
// that every knot of a variable is scored in one sweep over its sorted values.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "backward/backward.h"
#include "forward/csp.h"
#include "forward/elg.h"
#include "forward/pass.h"
#include "forward/queue.h"
#include "model/eval.h"
#include "settings.h"
#include "status.h"
#include "toint.h"
#include "view.h"

namespace zarn36 {

namespace {

constexpr float kBig = 9.9e30f;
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
    Vec1<double> pc;    // knot-search accumulators P_j
    Vec1<double> hc;    // knot-search accumulators H_j
    Vec1<double> fs;    // update scratch f_j
    double wsum = 0, ybar = 0;
    PassCounters* counters = nullptr;

    Ctx(State& s, const PassInput& i, const PassWork& k, float* tb_, float* ctab_)
        : st(s), in(i), wk(k), x(i.x, i.n), y(i.y), w(i.w), lx(i.lx), order(i.order, i.n),
          tb(tb_, 5), ctab(ctab_), bx(k.bx, i.n), d(k.proj), pc(k.proj + i.nk),
          hc(k.proj + 2 * static_cast<std::ptrdiff_t>(i.nk)),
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

// Fills column m of the basis values from the parent values and tb column m (form 1: the
// linear term, 2: hinge or subset), then orthogonalizes it against the first r columns
// by one Gram-Schmidt step. Returns true when the column entered (r grew). A trial
// column (the linear term of a candidate, dropped after its variable) is stored in the
// orthonormal basis only at the parent's positive observations, the only ones the knot
// search reads.
bool update(const Ctx& c, int form, int m, int& r, bool trial = false) {
    const int n = c.in.n;
    const float t = c.tb(3, m);
    const int v = decode_var(c.tb(2, m));
    const bool neg = c.tb(2, m) < 0.0f;
    const float* b = c.parent();
    float* col = c.bx.col(m);
    const float* xv = c.x.col(v);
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
        for (int i = 0; i < n; ++i) {
            if (!(b[i] > 0.0f)) {
                col[i] = 0.0f;
            } else if (form == 1) {
                col[i] = b[i] * (xv[i] - t);
            } else {
                col[i] = b[i] * std::max(0.0f, neg ? t - xv[i] : xv[i] - t);
            }
        }
    }
    double sw = 0.0;
    for (int i = 0; i < n; ++i) sw += static_cast<double>(c.w(i + 1)) * col[i];
    const double mu = sw / c.wsum;
    double s2 = 0.0;
    double a = 0.0;
    double* __restrict f = c.fs.ptr(1);
    for (int j = 0; j < r; ++j) f[j] = 0.0;
    const float* w = c.in.w;
    auto used = [&](int i) { return !trial || (b[i] > 0.0f && w[i] > 0.0f); };
    for (int i = 0; i < n; ++i) {
        if (!used(i)) continue;
        double* __restrict q = c.qrow(i + 1);
        q[r] = col[i] - mu;
        if (!(col[i] > 0.0f)) continue;
        const double wv = static_cast<double>(w[i]) * col[i];
        s2 += wv * (col[i] - mu);
        a += wv * (c.y(i + 1) - c.ybar);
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
    // z - sum_j f_j q_j, four rows at a time; each row's sum keeps its order.
    int rows[4];
    int nr = 0;
    auto finish = [&](int count) {
        double sum[4] = {0.0, 0.0, 0.0, 0.0};
        double* qs[4];
        for (int k = 0; k < count; ++k) qs[k] = c.qrow(rows[k] + 1);
        for (int j = 0; j < r; ++j) {
            for (int k = 0; k < count; ++k) sum[k] += f[j] * qs[k][j];
        }
        for (int k = 0; k < count; ++k) qs[k][r] = (qs[k][r] - sum[k]) / root;
    };
    for (int i = 0; i < n; ++i) {
        if (!used(i)) continue;
        rows[nr++] = i;
        if (nr == 4) {
            finish(4);
            nr = 0;
        }
    }
    if (nr > 0) finish(nr);
    ++r;
    return true;
}

// Parent values of basis function m (1 for the constant) and the number of observations
// with positive parent value and positive weight.
// The knot search reads them packed per observation: (positive flag, b, w, y).
int blf0(const Ctx& c, int m) {
    float* b = c.parent();
    float* pk = c.wk.pack;
    const float* w = c.in.w;
    const float* y = c.in.y;
    int np = 0;
    for (int i = 0; i < c.in.n; ++i) {
        b[i] = m == 0 ? 1.0f : c.bx(i + 1, m);
        const bool positive = b[i] > 0.0f && w[i] > 0.0f;
        if (positive) ++np;
        if (pk != nullptr) {
            pk[4 * i] = positive ? 1.0f : 0.0f;
            pk[4 * i + 1] = b[i];
            pk[4 * i + 2] = w[i];
            pk[4 * i + 3] = y[i];
        }
    }
    return np;
}

void blf(const Ctx& c, int m) {
    float* b = c.parent();
    for (int i = 0; i < c.in.n; ++i) b[i] = m == 0 ? 1.0f : c.bx(i + 1, m);
}

bool eligible(const Ctx& c, int v, int m) {
    return c.lx(v) != 0 && c.varies(v) && jf(m, v, c.tb.col(1)) == 0 &&
           elg(c.st, v, m, c.in.lx, c.tb.col(1), c.ctab.ptr(1)) == 1;
}

// Scores every admissible knot of ordinal v for the hinge parent * (x - t)+ in column cn,
// walking v's sorted values from the top and moving the running sums from knot to knot.
// The best negative RSS reduction goes to tb(1, cn), its knot to tb(3, cn).
template <bool kPacked>
void knots(const Ctx& c, int v, int cn, int r, int np, int mn, int me, int mel) {
    const int n = c.in.n;
    const int nk = c.in.nk;
    const int* ord = c.order.col(v);  // 0-based positions of the order column
    const float* xv = c.x.col(v);
    // Per observation k: positive flag, parent value, weight and response, read from the
    // packed copy when there is one.
    const float* pk = c.wk.pack;
    const float* bp = c.parent();
    auto at = [&](int k, int f) -> float {
        if constexpr (kPacked) {
            return pk[4 * static_cast<std::ptrdiff_t>(k) + f];
        } else {
            return f == 1 ? bp[k] : (f == 2 ? c.in.w[k] : c.in.y[k]);
        }
    };
    const double ybar = c.ybar;
    const double xc = 0.5 * (static_cast<double>(c.xmax(v)) + c.xmin(v));
    double* __restrict P = c.pc.ptr(1);
    double* __restrict H = c.hc.ptr(1);
    const double* dj = c.d.ptr(1);
    c.tb(1, cn) = kBig;
    double S = 0, A = 0, Q = 0, Cb = 0, E = 0, G = 0, Fy = 0;
    float u = 0.0f;
    bool first = true;
    int nc = 0, nb = np, na = -1;
    std::int64_t added = 0;
    auto positive = [&](int k) {
        if constexpr (kPacked) {
            return pk[4 * static_cast<std::ptrdiff_t>(k)] != 0.0f;
        } else {
            return c.in.w[k] > 0.0f && bp[k] > 0.0f;
        }
    };
    int i = n;  // 1-based position
    while (i > 1) {
        const int j0 = i;
        bool found = false;
        for (;;) {
            const int k = ord[i - 1] - 1;
            if (i > kAhead) {
                const int ka = ord[i - 1 - kAhead] - 1;
                prefetch(xv + ka);
                if constexpr (kPacked) prefetch(pk + 4 * static_cast<std::ptrdiff_t>(ka));
            }
            if (positive(k)) {
                // The block add reads this row soon after.
                const double* q = c.wk.q + static_cast<std::ptrdiff_t>(k) * nk;
                for (int j = 0; j < r; j += 8) prefetch(q + j);
                ++nc;
                --nb;
                ++na;
            }
            if (xv[k] > xv[ord[i - 2] - 1] && nc >= mn && nb >= mel && na >= me) {
                found = true;
                break;
            }
            --i;
            if (i <= 1) break;
        }
        if (!found) break;
        nc = 0;
        const float t = xv[ord[i - 1] - 1];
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
        for (int pos = i; pos <= j0; ++pos) {
            const int k = ord[pos - 1] - 1;
            if (!positive(k)) continue;
            const float bk = at(k, 1), wk = at(k, 2);
            const double dx = static_cast<double>(xv[k]) - t;
            const double h = static_cast<double>(bk) * wk;
            const double om = static_cast<double>(bk) * bk * wk;
            const double ry = at(k, 3) - ybar;
            const double dh = dx * h;
            G += ry * dh;
            Fy += ry * h;
            Cb += dh;
            E += h;
            S += dx * dx * om;
            Q += om;
            A += (xv[k] - xc) * om;
            const double* __restrict q = c.wk.q + static_cast<std::ptrdiff_t>(k) * nk;
            for (int j = 0; j < r; ++j) {
                P[j] += q[j] * dh;
                H[j] += q[j] * h;
            }
            ++added;
        }
        const double D = S - Cb * Cb / c.wsum;
        if (D > 0.0) {
            double a = 0.0;
            double pp = 0.0;
            for (int j = 0; j < r; ++j) {
                a += dj[j] * P[j];
                pp += P[j] * P[j];
            }
            const double bb = D - pp;
            if (D * 1.0e-4 < bb) {
                const double red = (G - a) * (G - a) / bb;
                if (-red < c.tb(1, cn)) {
                    c.tb(1, cn) = static_cast<float>(-red);
                    c.tb(3, cn) = t;
                }
            }
        }
        u = t;
        --i;
    }
    if (c.counters != nullptr) {
        c.counters->knot_obs += added;
        c.counters->knot_cells += added * r;
    }
}

// Subset search of categorical candidate v (nc categories) for column cn under the
// current parent (rank r, np positive observations, end span me), with the working
// cursor s: writes tb(1, cn), tb(3, cn) = s and the subset vector at ctab(s + 1 .. s + nc)
// and leaves the least-squares state unchanged. False when no split was found.
bool subset(const Ctx& c, int v, int nc, int cn, int s, int r, int np, int me) {
    const int nk = c.in.nk;
    return csp(v, nc, cn, c.in.n, c.in.x, c.in.y, c.in.w, nk, c.tb.col(1), c.ctab.ptr(1), s,
               c.ybar, c.d.ptr(1), r, np, c.wsum, me, c.parent(), c.wk.q,
               c.wk.proj + 2 * static_cast<std::ptrdiff_t>(nk), c.wk.iscratch) > 0;
}

void copy_col(const Ctx& c, int from, float* to) {
    for (int f = 1; f <= 4; ++f) to[f - 1] = c.tb(f, from);
}

}  // namespace

void mnspan(int ms, float alf, int nv, int np, int& mn, int& me, int& mel) {
    // Each logarithm is rounded to single precision from a double evaluation.
    auto ln = [](float v) { return static_cast<float>(std::log(static_cast<double>(v))); };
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
    const int ns = np - 2 * me - 1;
    const int q = ns / mn;
    const int rl = ns - q * mn;
    const int rr = (q + 1) * mn - ns;
    const int e = std::min(rl, rr);
    const int sg = rl > rr ? -1 : 1;
    const int h = e / 2;
    mel = me + sg * h;
    me = me + sg * h;
    if (e % 2 != 0) mel += sg;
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
    c.counters = counters;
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

    double rss = wsum * var;
    float cpar = 1.0f;
    const double cmax = neff - charge - 2.0;
    int s0 = 0;
    for (int j = 1; j <= p; ++j) {
        if (c.categorical(j)) s0 = decode(c.ctab(2 * j + 1));
    }
    const float fln = ps.fln >= 0.0f ? ps.fln : static_cast<float>(1.0 + 4.0 / neff);
    int kr = 0, r = 0, it = 0;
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
        for (;;) {
            int m = 0, qv = 0;
            nxtpar(st, m, qv);
            if (m < 0) break;
            float tbest = kBig;
            float fbest = static_cast<float>(a0);  // a parent with no candidate gains 0
            int np = 0, nv = 0, mn = 0, me = 0, mel = 0;
            bool usable = nord(m, c.tb.col(1)) < in.mi;
            if (usable) np = blf0(c, m);
            usable = usable && np > ps.mincnt;
            if (usable) {
                for (int v = 1; v <= p; ++v) nv += eligible(c, v, m) ? 1 : 0;
                usable = nv > 0;
            }
            if (usable) {
                mnspan(in.ms, ps.alf, nv, np, mn, me, mel);
                usable = np > std::max(me, mel);
            }
            if (!usable) {
                updpar(st, 0, -1.0);
                continue;
            }
            const int vlo = qv == 0 ? 1 : qv;
            const int vhi = qv == 0 ? p : qv;
            for (int v = vlo; v <= vhi; ++v) {
                if (!eligible(c, v, m)) continue;
                const float phi_v = jft(kl, v, c.tb.col(1)) ? 1.0f : 1.0f + in.fv;
                const bool cat = c.lx(v) < 0;
                const int r_save = r;
                const double rss_save = rss;
                int cn = kl + 1;
                if (cat) {
                    if (!subset(c, v, c.ncat(v), cn, s, r, np, me)) continue;
                } else {
                    const int k = kl + 1;
                    c.tb(2, k) = static_cast<float>(v);
                    c.tb(3, k) = c.xmin(v);
                    c.tb(4, k) = static_cast<float>(m);
                    if (update(c, 1, k, r, true)) {
                        rss -= c.d(r) * c.d(r);
                        c.tb(1, k) = static_cast<float>(rss / wsum);
                    } else {
                        c.tb(1, k) = kBig;
                    }
                    if (c.lx(v) == 3 || k >= nk || np <= me + mel) {
                        c.tb(1, k) = static_cast<float>(rss / wsum);
                        const float crit = c.tb(1, k) * phi_v;
                        if (crit <= tbest && newb(k, c.tb.col(1)) == 0) {
                            tbest = crit;
                            fbest = c.tb(1, k);
                            qv = v;
                        }
                        if (crit <= lbest && newb(k, c.tb.col(1)) == 0) {
                            lbest = crit;
                            copy_col(c, k, best);
                            found = true;
                        }
                        r = r_save;
                        rss = rss_save;
                        continue;
                    }
                    cn = kl + 2;
                    auto search = [&] {
                        if (wk.pack != nullptr) {
                            knots<true>(c, v, cn, r, np, mn, me, mel);
                        } else {
                            knots<false>(c, v, cn, r, np, mn, me, mel);
                        }
                    };
                    if (counters == nullptr) {
                        search();
                    } else {
                        const auto t0 = std::chrono::steady_clock::now();
                        search();
                        counters->knot_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 std::chrono::steady_clock::now() - t0)
                                                 .count();
                    }
                }
                // Evaluation of the pair (or subset) against the linear term.
                c.tb(2, cn) = static_cast<float>(v);
                c.tb(4, cn) = static_cast<float>(m);
                c.tb(1, cn) = static_cast<float>((c.tb(1, cn) + rss) / wsum);
                const int k = (cat || c.tb(1, cn) * fln < c.tb(1, kl + 1)) ? cn : kl + 1;
                const float crit = c.tb(1, k) * phi_v;
                if (crit < tbest && newb(k, c.tb.col(1)) == 0) {
                    tbest = crit;
                    fbest = c.tb(1, k);
                    qv = v;
                }
                if (crit < lbest && newb(k, c.tb.col(1)) == 0) {
                    lbest = crit;
                    copy_col(c, k, best);
                    found = true;
                    if (cat) {
                        const int nc = c.ncat(v);
                        for (int h = 1; h <= nc; ++h) c.ctab(s0 + h) = c.ctab(s + h);
                        s = s0 + nc;
                        best[2] = static_cast<float>(s0);
                    }
                }
                if (!cat) {
                    r = r_save;
                    rss = rss_save;
                }
            }
            updpar(st, qv, a0 - fbest);
        }
        if (!found) break;  // no candidate qualified: the pass ends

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
                for (int i = 1; i <= n; ++i) {
                    col[i - 1] = phi(kr + 1, i, n, in.x, c.tb.col(1), c.ctab.ptr(1));
                }
            } else if (update(c, 2, kr + 1, r)) {
                rss -= c.d(r) * c.d(r);
            }
            if (!addpar(st, kr + 1)) break;
            ++kr;
        }
        cpar = static_cast<float>(r) + static_cast<float>(it) * charge + 1.0f;
    }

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
