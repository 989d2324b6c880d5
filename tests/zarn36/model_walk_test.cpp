// Both forms on random records full of hostile values (infinite and huge coefficients,
// indicators other than 0 and 1, unsorted and non-integer category lists, long chains,
// rows at knots, NaN, infinities and signed zeros), bit for bit against a walk of the
// record one row at a time, through the evaluator on single rows and through the
// prediction call on host doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "entry.h"
#include "model/eval.h"
#include "state.h"
#include "status.h"
#include "zarn36/model_record.h"

namespace zarn36 {
namespace {

using test::Record;

struct Rng {
    std::uint32_t s;
    std::uint32_t next(std::uint32_t range) {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) % range;
    }
    template <class T>
    T pick(const std::vector<T>& v) { return v[next(static_cast<std::uint32_t>(v.size()))]; }
    float uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next(1 << 20)) / (1 << 20); }
};

constexpr float kInf = std::numeric_limits<float>::infinity();

// Row-at-a-time walk of the record: the linear form (double sum, one rounding) and the
// cubic form (single-precision additions), at row i of x (n rows).
struct Walk {
    Record& r;
    int codes;
    const float* x;
    int n;

    float at(int i, int v) const { return x[static_cast<std::size_t>(v - 1) * n + (i - 1)]; }
    int code(int i, int v) const {
        return codes == 1 ? decode(at(i, v)) : icat(at(i, v), v, &r.ctab(1));
    }
    float subset(int i, int v, int s, bool complement) const {
        const int c = code(i, v);
        const float u = c == 0 ? 0.0f : r.ctab(s + c);
        return complement ? (u == 0.0f ? 1.0f : 0.0f) : u;
    }

    float linear(int i) const {
        double total = r.lin0();
        for (int m = 1; m <= r.nk; ++m) {
            if (r.tb(1, m) == 0.0f) continue;
            float prod = 1.0f;
            for (int k = m; k > 0; k = decode(r.tb(4, k))) {
                const int v = decode_var(r.tb(2, k));
                const bool neg = r.tb(2, k) < 0.0f;
                float u;
                if (r.ctab(2 * v) > 0.0f) {
                    u = subset(i, v, decode(r.tb(3, k)), neg);
                } else {
                    const float d = at(i, v) - r.tb(3, k);
                    u = neg ? -d : d;
                    if (u < 0.0f) u = 0.0f;
                }
                if (u == 0.0f) {
                    prod = 0.0f;
                    break;
                }
                prod *= u;
            }
            total += r.tb(1, m) * prod;
        }
        return static_cast<float>(total);
    }

    float cubic(int i) const {
        float f = r.cub0();
        int e = 1, k = 1;
        for (int g = 1; r.fam(1, g) >= 0; ++g) {
            float prod = 1.0f;
            if (r.fam(1, g) > 0) {
                for (int q = r.fam(2, g); q < r.fam(2, g) + r.fam(1, g); ++q) {
                    if (prod == 0.0f) continue;
                    const int sv = r.fcat(1, q);
                    prod = subset(i, sv < 0 ? -sv : sv, r.fcat(2, q), sv < 0);
                }
            } else if (r.fam(3, g) <= 0) {
                continue;
            }
            if (r.fam(3, g) < 0) {
                if (prod != 0.0f) f += r.cub(-r.fam(3, g));
                continue;
            }
            for (int rep = 0; rep < r.fam(3, g); ++rep, ++e) {
                const int l = r.fsub(1, e), nt = r.fsub(3, e), first = r.fsub(2, e);
                const int b = k + 5 * l * nt - 1;
                auto block = [&](int j, int col) { return r.cub(k + (col - 1) * nt + j - 1); };
                for (int j = 1; j <= nt; ++j) {
                    float col = prod;
                    if (col != 0.0f) {
                        float u = 1.0f;
                        for (int h = 1; h <= l; ++h) {
                            u *= cue(at(i, r.fvar(first + h - 1)), block(j, l + h), block(j, h),
                                     block(j, 2 * l + h), block(j, 3 * l + h), block(j, 4 * l + h));
                            if (u == 0.0f) break;
                        }
                        col = u;
                    }
                    f += r.cub(b + j) * col;
                }
                k = b + nt + 1;
            }
        }
        return f;
    }
};

// A random record that passes the checks: categorical lists of every kind, terms with
// chains of any length, families with and without categorical factors.
struct Random {
    Record r;
    std::vector<float> pool;  // values the rows are drawn from: knots, categories, extremes

    static std::vector<std::vector<float>> lists(Rng& g, int p) {
        const std::vector<std::vector<float>> kinds = {
            {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},  // small whole numbers
            {-3, -1, 0, 4, 8},
            {7},
            {0.5f, 1.25f, 2.5f, 1e6f},                // not whole
            {1, 1000000},                              // whole, far apart
            {5, 2, 9},                                 // unsorted
            {-0.0f, 1, 2},                             // a signed zero
            {1, NAN, 3},                               // NaN in the list
            {-2147483648.0f, 0, 3},                    // beyond the range of a table
        };
        std::vector<std::vector<float>> out(p);
        for (auto& l : out) {
            if (g.next(5) < 2) l = g.pick(kinds);
        }
        return out;
    }

    explicit Random(Rng& g, int p, int nk, int mi)
        : r(p, nk, mi, lists(g, p), 50 * nk + 16) {
        const std::vector<float> coefs = {0.0f, 1.0f, -2.5f, 0.375f, kInf, -kInf, 1e30f, -1e-30f,
                                          -0.0f, 3e38f};
        const std::vector<float> knots = {0.0f, -0.0f, 0.5f, -1.25f, 2.0f, 1e30f, -1e30f, kInf,
                                          1e-40f, 16777216.0f};
        const std::vector<float> inds = {0.0f, 1.0f, 1.0f, 0.5f, -0.0f, -2.0f, kInf, 1e-45f};
        pool = {0.0f, -0.0f, NAN, -NAN, kInf, -kInf, 1e30f, -1e30f, 3e38f, 1e-40f, 1.0f};
        for (float v : knots) pool.push_back(v);
        std::vector<int> cats, ords;
        for (int v = 1; v <= p; ++v) {
            if (r.ctab(2 * v) > 0.0f) {
                cats.push_back(v);
                for (int k = decode(r.ctab(2 * v)); k <= decode(r.ctab(2 * v + 1)); ++k) {
                    pool.push_back(r.ctab(k));
                }
            } else {
                ords.push_back(v);
            }
        }
        auto ncat = [&](int v) { return decode(r.ctab(2 * v + 1)) - decode(r.ctab(2 * v)) + 1; };
        auto subset = [&](int v) {
            std::vector<float> ind(static_cast<std::size_t>(ncat(v)));
            for (auto& u : ind) u = g.pick(inds);
            return r.subset(ind);
        };
        r.lin0() = g.pick(std::vector<float>{0.0f, -0.0f, 1.5f, 1e30f, -kInf});
        for (int m = 1; m <= nk; ++m) {
            const int v = 1 + static_cast<int>(g.next(static_cast<std::uint32_t>(p)));
            const int sign = g.next(2) == 0 ? 1 : -1;
            const bool cat = r.ctab(2 * v) > 0.0f;
            const float knot = cat ? static_cast<float>(subset(v)) : g.pick(knots);
            if (!cat) pool.push_back(knot + (g.next(2) == 0 ? 0.5f : -0.25f));
            const int parent = static_cast<int>(g.next(static_cast<std::uint32_t>(m)));
            r.term(m, g.next(5) == 0 ? 0.0f : g.pick(coefs), sign * v, knot, parent);
        }

        // Cubic tables within the room of the layout.
        r.cub0() = g.pick(std::vector<float>{0.0f, -0.0f, 2.0f, 1e30f});
        const int cub_room = nk * (5 * mi + 1), fvar_room = nk * mi;
        int used_cub = 0, used_fvar = 0, e = 0, q = 0, g_count = 0;
        const int families = static_cast<int>(g.next(static_cast<std::uint32_t>(nk)));
        for (int fi = 0; fi < families; ++fi) {
            ++g_count;
            const int nc = cats.empty() ? 0 : static_cast<int>(g.next(3));
            r.fam(1, g_count) = nc;
            r.fam(2, g_count) = q + 1;
            for (int c = 0; c < nc && q < nk * mi; ++c) {
                ++q;
                const int v = g.pick(cats);
                r.fcat(1, q) = g.next(2) == 0 ? v : -v;
                r.fcat(2, q) = subset(v);
            }
            r.fam(1, g_count) = q - (r.fam(2, g_count) - 1);
            if (r.fam(1, g_count) > 0 && g.next(3) == 0) {
                r.fam(3, g_count) = -(1 + static_cast<int>(g.next(static_cast<std::uint32_t>(cub_room))));
                continue;
            }
            if (r.fam(1, g_count) == 0 && g.next(6) == 0) {  // a family without terms
                r.fam(3, g_count) = -static_cast<int>(g.next(3));
                continue;
            }
            int nsub = 0;
            for (int want = 1 + static_cast<int>(g.next(2)); want > 0; --want) {
                const int l = 1 + static_cast<int>(g.next(static_cast<std::uint32_t>(std::min(mi, 3))));
                const int nt = static_cast<int>(g.next(3));
                if (e + 1 > nk + 1 || used_fvar + l > fvar_room ||
                    used_cub + 5 * l * nt + nt > cub_room) break;
                ++e, ++nsub;
                r.fsub(1, e) = l, r.fsub(2, e) = used_fvar + 1, r.fsub(3, e) = nt;
                for (int h = 0; h < l; ++h) {
                    r.fvar(++used_fvar) = ords.empty() || g.next(4) == 0
                                              ? 1 + static_cast<int>(g.next(static_cast<std::uint32_t>(p)))
                                              : g.pick(ords);
                }
                const int k = used_cub + 1;
                for (int j = 1; j <= nt; ++j) {
                    for (int h = 1; h <= l; ++h) {
                        auto at = [&](int col) -> float& { return r.cub(k + (col - 1) * nt + j - 1); };
                        const float t = g.pick(knots);
                        const int kind = static_cast<int>(g.next(4));
                        float a = t - 0.5f, b = t + 0.75f;
                        if (kind == 1) a = t + 0.5f, b = t - 0.75f;  // left hinge
                        if (kind == 2) a = b = t;                    // no cubic part
                        at(h) = t, at(l + h) = a, at(2 * l + h) = b;
                        if (kind == 3) {
                            at(3 * l + h) = g.pick(coefs), at(4 * l + h) = g.pick(coefs);
                        } else if (kind != 2) {
                            test::pr(a, t, b, at(3 * l + h), at(4 * l + h));
                        }
                        pool.push_back(a), pool.push_back(b);
                    }
                    r.cub(k + 5 * l * nt + j - 1) = g.next(5) == 0 ? 0.0f : g.pick(coefs);
                }
                used_cub += 5 * l * nt + nt;
            }
            r.fam(3, g_count) = nsub;
        }
        r.fam(1, g_count + 1) = -1;
        r.fsub(1, e + 1) = 0;
    }

    // n rows drawn from the pool and from a range around the knots, column-major.
    std::vector<float> rows(Rng& g, int n) const {
        std::vector<float> x(static_cast<std::size_t>(n) * r.p);
        for (auto& v : x) v = g.next(3) == 0 ? g.uniform(-3.0f, 3.0f) : g.pick(pool);
        return x;
    }
};

// Equal bits; any NaN equals any NaN (which of two NaN operands an operation passes on is
// the compiler's choice of operand order).
bool same_bits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

TEST(Walk, BothFormsEqualTheWalkOfTheRecordBitForBit) {
    Rng g{20240611};
    int rows_checked = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const int p = 1 + static_cast<int>(g.next(5));
        const int nk = 1 + static_cast<int>(g.next(trial % 10 == 0 ? 40 : 9));
        const int mi = 1 + static_cast<int>(g.next(3));
        Random rec(g, p, nk, mi);
        const int n = trial % 20 == 0 ? 700 : 1 + static_cast<int>(g.next(40));
        const std::vector<float> x = rec.rows(g, n);
        for (int form : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << " form " << form);
            ASSERT_TRUE(model_ok(form, p, rec.r.im.data(), static_cast<int>(rec.r.im.size()),
                                 rec.r.rm.data(), static_cast<int>(rec.r.rm.size())));
            std::vector<float> f(n), work(2 * static_cast<std::size_t>(n));
            fmod(State{}, form, n, x.data(), rec.r.rm.data(), rec.r.im.data(), f.data(), work.data());
            // The prediction call on the same rows as host doubles.
            std::vector<double> xd(x.begin(), x.end()), fd(n);
            double dn = n, dp = p, li = static_cast<double>(rec.r.im.size());
            double lr = static_cast<double>(rec.r.rm.size()), dform = form;
            const auto im = rec.r.im_host(), rm = rec.r.rm_host();
            State st;
            ASSERT_EQ(predict_entry(st, &dn, &dp, &li, &lr, im.data(), rm.data(), &dform, xd.data(),
                                    fd.data()),
                      kOk);
            const Walk walk{rec.r, 0, x.data(), n};
            for (int i = 1; i <= n; ++i) {
                const float want = form == 1 ? walk.linear(i) : walk.cubic(i);
                ASSERT_TRUE(same_bits(f[i - 1], want)) << "row " << i << ": " << f[i - 1] << " " << want;
                ASSERT_TRUE(same_bits(static_cast<float>(fd[i - 1]), want)) << "row " << i;
                ASSERT_TRUE(std::isnan(fd[i - 1]) ||
                            fd[i - 1] == static_cast<double>(static_cast<float>(fd[i - 1])));
            }
            rows_checked += n;
        }
    }
    EXPECT_GT(rows_checked, 10000);
}

// More categorical variables than the first size of the evaluator's slot index holds,
// each in a term of its own and in a family of the cubic form.
TEST(Walk, ManyCategoricalVariablesEachGetTheirOwnCodes) {
    constexpr int kP = 60;
    std::vector<std::vector<float>> lists(kP);
    for (int j = 0; j < kP; ++j) lists[j] = {static_cast<float>(j), static_cast<float>(j + 1), 100.0f + j};
    Record r(kP, kP, 1, lists, 4 * kP);
    r.lin0() = 0.5f;
    for (int v = 1; v <= kP; ++v) {
        const float ind = static_cast<float>(v);  // distinct per variable
        r.term(v, 1.0f, v % 2 == 0 ? v : -v, static_cast<float>(r.subset({ind, 0.0f, 1.0f})), 0);
    }
    for (int v = 1; v < kP; ++v) {  // families 1..kP-1, purely categorical
        r.fam(1, v) = 1, r.fam(2, v) = v, r.fam(3, v) = -v;
        r.fcat(1, v) = v % 3 == 0 ? -v : v, r.fcat(2, v) = decode(r.tb(3, v));
        r.cub(v) = static_cast<float>(v);
    }
    r.fam(1, kP) = -1;
    Rng g{5};
    const int n = 300;
    std::vector<float> x(static_cast<std::size_t>(n) * kP);
    for (int j = 0; j < kP; ++j) {
        for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(j) * n + i] = g.pick(lists[j]) + (g.next(5) == 0 ? 1.0f : 0.0f);
    }
    for (int form : {1, 2}) {
        std::vector<float> f(n), work(2 * n);
        fmod(State{}, form, n, x.data(), r.rm.data(), r.im.data(), f.data(), work.data());
        const Walk walk{r, 0, x.data(), n};
        for (int i = 1; i <= n; ++i) {
            ASSERT_TRUE(same_bits(f[i - 1], form == 1 ? walk.linear(i) : walk.cubic(i))) << form << " " << i;
        }
    }
}

// Category codes in place of values (as inside a fit): codes 0..nc, some not whole.
TEST(Walk, CodeSwitchesReadCodesInBothForms) {
    Rng g{77};
    for (int trial = 0; trial < 150; ++trial) {
        const int p = 1 + static_cast<int>(g.next(4));
        Random rec(g, p, 1 + static_cast<int>(g.next(8)), 1 + static_cast<int>(g.next(3)));
        const int n = 1 + static_cast<int>(g.next(300));
        std::vector<float> x = rec.rows(g, n);
        for (int v = 1; v <= p; ++v) {
            if (!(rec.r.ctab(2 * v) > 0.0f)) continue;
            const int nc = decode(rec.r.ctab(2 * v + 1)) - decode(rec.r.ctab(2 * v)) + 1;
            for (int i = 0; i < n; ++i) {
                x[static_cast<std::size_t>(v - 1) * n + i] =
                    static_cast<float>(g.next(static_cast<std::uint32_t>(nc + 1))) - (g.next(4) == 0 ? 0.05f : 0.0f);
            }
        }
        State st;
        stfzarn(st, 1);
        stczarn(st, 1);
        for (int form : {1, 2}) {
            std::vector<float> f(n), work(2 * static_cast<std::size_t>(n));
            fmod(st, form, n, x.data(), rec.r.rm.data(), rec.r.im.data(), f.data(), work.data());
            const Walk walk{rec.r, 1, x.data(), n};
            for (int i = 1; i <= n; ++i) {
                const float want = form == 1 ? walk.linear(i) : walk.cubic(i);
                ASSERT_TRUE(same_bits(f[i - 1], want)) << "trial " << trial << " form " << form << " row " << i;
            }
        }
    }
}

// Host values beyond single precision round to infinity; NaN stays NaN.
TEST(Walk, PredictionRoundsHostRowsAsTheFitDoes) {
    Record r(1, 1, 1);
    r.lin0() = 0.0f;
    r.term(1, 1.0f, 1, 0.0f, 0);
    const std::vector<double> x = {1e39, -1e39, 0x1.ffffffp127, 0x1.fffffefffffffp127, 0.1, NAN};
    std::vector<double> f(x.size());
    double n = static_cast<double>(x.size()), p = 1, form = 1;
    double li = static_cast<double>(r.im.size()), lr = static_cast<double>(r.rm.size());
    const auto im = r.im_host(), rm = r.rm_host();
    std::vector<double> xs = x;
    State st;
    ASSERT_EQ(predict_entry(st, &n, &p, &li, &lr, im.data(), rm.data(), &form, xs.data(), f.data()), kOk);
    EXPECT_EQ(f[0], INFINITY);
    EXPECT_EQ(f[1], 0.0);
    EXPECT_EQ(f[2], INFINITY);
    EXPECT_EQ(f[3], static_cast<double>(std::numeric_limits<float>::max()));
    EXPECT_EQ(f[4], static_cast<double>(0.1f));
    EXPECT_TRUE(std::isnan(f[5]));
}

}  // namespace
}  // namespace zarn36
