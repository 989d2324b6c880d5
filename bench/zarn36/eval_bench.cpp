// Prediction speed on a fitted model (5 predictors, nk 21, mi 2) over 10000 rows.
//  - LinearForm: fzarn (its term list over blocks of rows) against a peer that evaluates
//    the same terms row by row from a flattened factor list. Counter peer_over_ours.
//  - PredictCall: the whole prediction call (conversions, record check, copies) against
//    the bare evaluator on the same rows. Counter call_over_eval (the overhead factor).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "entry.h"
#include "model/eval.h"
#include "model/record.h"
#include "state.h"

namespace {

// Fits one model to synthetic data, then times two ways of predicting from it, each against a
// second way on the same rows. Fitted holds the model and the rows both as the doubles that
// predict_entry takes and as the floats and ints that fmod takes. Flat unpacks the float model
// into explicit factor lists for the peer. The fit and the unpacking are finished before a clock
// starts, so only evaluation is measured.
constexpr int kFitRows = 400, kRows = 10000, kP = 5;

// A linear congruential generator modulo 2^32, by unsigned wraparound. The top 24 bits over 2^24
// give values in [0, 1) that a float holds exactly, so rows_f loses nothing against rows.
struct Stream {
    std::uint32_t s;
    double next() {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / 16777216.0;
    }
};

double hinge(double v) { return v > 0 ? v : 0; }

struct Fitted {
    std::vector<double> rmodel, imodel;
    double lr = 0, li = 0;
    std::vector<double> rows;     // host rows, column-major
    std::vector<float> rows_f;    // the same rounded
    std::vector<float> rm;
    std::vector<int> im;

    Fitted() {
        Stream r{99};
        std::vector<double> x(kFitRows * kP), y(kFitRows), w(kFitRows, 1.0), lx(kP, 1.0);
        for (int i = 0; i < kFitRows; ++i) {
            for (int j = 0; j < kP; ++j) x[j * kFitRows + i] = r.next();
            // x is column-major, so a[j * kFitRows] is predictor j of row i. The response uses
            // predictors 0 to 3; predictor 4 has no effect on it.
            const double* a = &x[i];
            y[i] = 2 * hinge(a[0] - 0.3) + 3 * hinge(0.7 - a[kFitRows]) * hinge(a[2 * kFitRows] - 0.2) -
                   hinge(a[3 * kFitRows] - 0.5) + 0.05 * r.next();
        }
        const int nk = 21, mi = 2;
        // With nk 21, mi 2 and kP 5, lr is 2 + 105 + 231 + 10 + 1 = 349 and li is 21 + 21 * 14 =
        // 315. The lengths are doubles because the entry takes its arguments as pointers to
        // double.
        lr = 2 + 5 * nk + nk * (5 * mi + 1) + 2 * kP + 1;
        li = 21 + nk * (8 + 3 * mi);
        rmodel.resize(static_cast<std::size_t>(lr)), imodel.resize(static_cast<std::size_t>(li));
        double n = kFitRows, p = kP, nkd = nk, mid = mi, zero = 0, speed = 1, il = 0, df = 3,
               nxv = 0, seed = 1, fv = 0, ic = 0, ms = 0;
        zarn36::State st;
        zarn36::fit_entry(st, &n, &p, x.data(), y.data(), w.data(), &nkd, &mid, lx.data(),
                          rmodel.data(), imodel.data(), &lr, &li, &zero, &zero, &zero, &speed,
                          &il, &df, &nxv, &seed, &fv, &ic, &ms);
        // The same stream goes on, so these rows differ from the fitted ones yet repeat from run
        // to run.
        rows.resize(kRows * kP);
        for (auto& v : rows) v = r.next();
        rows_f.assign(rows.begin(), rows.end());
        rm.assign(rmodel.begin(), rmodel.end());
        im.assign(imodel.begin(), imodel.end());
    }
};

// The fit runs once, at the first call, and both benchmarks share the result.
const Fitted& fitted() {
    static const Fitted f;
    return f;
}

// The peer: each active term as a flat list of (column, knot, sign) factors.
struct Flat {
    struct Factor { int col; float knot; float sign; };
    struct Term { float coef; std::vector<Factor> factors; };
    float lin0 = 0;
    std::vector<Term> terms;

    explicit Flat(const Fitted& m) {
        // The positions stored in im count from 1, as do the indices into im itself, hence the two
        // subtractions.
        const float* tb = &m.rm[m.im[zarn36::kTbPos - 1] - 1];
        lin0 = m.rm[m.im[zarn36::kLin0Pos - 1] - 1];
        const int nk = m.im[zarn36::kNk - 1];
        for (int t = 1; t <= nk; ++t) {
            const float* c = tb + 5 * (t - 1);
            // A term with coefficient zero adds nothing and is left out, but its row can still
            // supply a factor to a term that links to it.
            if (c[0] == 0.0f) continue;
            Term term{c[0], {}};
            // Follows the links from the term's own row: slot 1 gives the column and, by its sign,
            // the side of the hinge, slot 2 the knot, slot 3 the next row. The walk ends at link
            // 0.
            for (int r = t; r > 0;) {
                const float* f = tb + 5 * (r - 1);
                term.factors.push_back({zarn36::decode_var(f[1]) - 1, f[2], f[1] < 0 ? -1.0f : 1.0f});
                r = zarn36::decode(f[3]);
            }
            terms.push_back(term);
        }
    }
    void eval(const float* x, int n, float* out) const {
        for (int i = 0; i < n; ++i) {
            double total = lin0;
            for (const Term& t : terms) {
                float prod = 1.0f;
                for (const Factor& f : t.factors) {
                    // Sign -1 mirrors the hinge: with knot 0.7, x = 0.5 gives 0.2, while x = 0.9
                    // gives -0.2, which the next line turns into 0. n is also the column stride,
                    // so it must be the row count x was laid out with.
                    const float u = f.sign * (x[f.col * n + i] - f.knot);
                    prod *= u > 0.0f ? u : 0.0f;
                }
                total += t.coef * prod;
            }
            out[i] = static_cast<float>(total);
        }
    }
};

template <class F>
double ns_per_row(F f, benchmark::IterationCount iters) {
    const auto t0 = std::chrono::steady_clock::now();
    for (benchmark::IterationCount i = 0; i < iters; ++i) f();
    const std::chrono::duration<double, std::nano> dt = std::chrono::steady_clock::now() - t0;
    return dt.count() / (static_cast<double>(iters) * kRows);
}

// Builds a new State on every call, as the lambda around predict_entry does, so that cost is on
// both sides of call_over_eval.
void fmod_linear(const Fitted& m, std::vector<float>& f, std::vector<float>& work) {
    zarn36::State st;
    zarn36::fmod(st, 1, kRows, m.rows_f.data(), m.rm.data(), m.im.data(), f.data(), work.data());
    benchmark::DoNotOptimize(f.data());
}

void BM_LinearFormVsFlatTerms(benchmark::State& state) {
    const Fitted& m = fitted();
    const Flat flat(m);
    std::vector<float> f(kRows), g(kRows), work(2 * kRows);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) fmod_linear(m, f, work);
    const std::chrono::duration<double, std::nano> dt = std::chrono::steady_clock::now() - t0;
    const double mine = dt.count() / (static_cast<double>(state.iterations()) * kRows);
    const double peer = ns_per_row(
        [&] {
            flat.eval(m.rows_f.data(), kRows, g.data());
            benchmark::DoNotOptimize(g.data());
        },
        state.iterations());
    state.counters["terms"] = static_cast<double>(flat.terms.size());
    state.counters["ns_per_row"] = mine;
    state.counters["peer_ns_per_row"] = peer;
    state.counters["peer_over_ours"] = peer / mine;
}
// A fixed count of 200 gives 2 million rows per side, as the peer repeats state.iterations()
// times.
BENCHMARK(BM_LinearFormVsFlatTerms)->Iterations(200);

void BM_PredictCallVsEvaluator(benchmark::State& state) {
    const Fitted& m = fitted();
    std::vector<double> out(kRows);
    std::vector<float> f(kRows), work(2 * kRows);
    // The form value 1 is the same one fmod_linear passes, so both sides evaluate the same form of
    // the model.
    double n = kRows, p = kP, form = 1;
    auto call = [&] {
        zarn36::State st;
        zarn36::predict_entry(st, &n, &p, &m.li, &m.lr, m.imodel.data(), m.rmodel.data(), &form,
                              m.rows.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    };
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) call();
    const std::chrono::duration<double, std::nano> dt = std::chrono::steady_clock::now() - t0;
    const double whole = dt.count() / (static_cast<double>(state.iterations()) * kRows);
    const double bare = ns_per_row([&] { fmod_linear(m, f, work); }, state.iterations());
    state.counters["ns_per_row"] = whole;
    state.counters["eval_ns_per_row"] = bare;
    // 30 ns for the whole call against 20 ns for the evaluator gives 1.5, that is, half as much
    // again spent around the evaluation.
    state.counters["call_over_eval"] = whole / bare;
}
BENCHMARK(BM_PredictCallVsEvaluator)->Iterations(200);

}  // namespace
