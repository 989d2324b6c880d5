// The prediction export against the C function that `spline export --lang c` writes for
// the same model (exported_models.c, compiled into this program), on the same rows in the
// same run. Counter ours_over_export: the export's time per row over the C function's
// (below 1 is faster); rows_per_s for both. Every row's value is checked bit for bit
// before timing.
//
// Models (exported_models.h, made by make_exported.py): the shipped sample (three ordinal
// predictors, month and site categorical, 9 terms) and ten uniform predictors (21 terms),
// both nk 21, mi 2. Rows: uniform over and a little beyond the training ranges, with
// unseen month and site values among them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "exported_models.h"
#include "zarn36.h"

namespace {

struct Stream {
    std::uint32_t s;
    double next() {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / 16777216.0;
    }
};

struct Model {
    const char* name;
    int p;
    const double* rmodel;
    int lr;
    const double* imodel;
    int li;
    double (*row[2])(const double* x, std::size_t n, std::size_t i);  // linear, cubic
};

#define ROW5(fn) \
    [](const double* x, std::size_t n, std::size_t i) { \
        return fn(x[i], x[n + i], x[2 * n + i], x[3 * n + i], x[4 * n + i]); \
    }
#define ROW10(fn) \
    [](const double* x, std::size_t n, std::size_t i) { \
        return fn(x[i], x[n + i], x[2 * n + i], x[3 * n + i], x[4 * n + i], x[5 * n + i], \
                  x[6 * n + i], x[7 * n + i], x[8 * n + i], x[9 * n + i]); \
    }

const Model kModels[] = {
    {"sample", sample_p, sample_rmodel, sample_lr, sample_imodel, sample_li,
     {ROW5(sample_linear), ROW5(sample_cubic)}},
    {"synthetic", synthetic_p, synthetic_rmodel, synthetic_lr, synthetic_imodel, synthetic_li,
     {ROW10(synthetic_linear), ROW10(synthetic_cubic)}},
};

// Host rows, column-major.
std::vector<double> rows(const Model& m, std::size_t n) {
    Stream r{2024};
    std::vector<double> x(n * static_cast<std::size_t>(m.p));
    for (std::size_t i = 0; i < n; ++i) {
        auto at = [&](int j) -> double& { return x[static_cast<std::size_t>(j) * n + i]; };
        if (m.p == sample_p) {
            at(0) = 25 + 75 * r.next();                            // temp
            at(1) = 5 + 90 * r.next();                             // humidity
            at(2) = 32 * r.next();                                 // wind
            at(3) = static_cast<double>(static_cast<int>(14 * r.next()));  // month 0..13
            at(4) = static_cast<double>(static_cast<int>(6 * r.next()));   // site 0..5
        } else {
            for (int j = 0; j < m.p; ++j) at(j) = 1.1 * r.next() - 0.05;
        }
    }
    return x;
}

int predict(const Model& m, int form, std::size_t n, std::vector<double>& x, double* f) {
    double dn = static_cast<double>(n), p = m.p, li = m.li, lr = m.lr, fm = form;
    return _dll_zarn36_predict(&dn, &p, &li, &lr, const_cast<double*>(m.imodel),
                               const_cast<double*>(m.rmodel), &fm, x.data(), f);
}

// Args: model (0 sample, 1 synthetic), form (1 linear, 2 cubic), rows.
void BM_PredictVsExport(benchmark::State& state) {
    const Model& m = kModels[state.range(0)];
    const int form = static_cast<int>(state.range(1));
    const std::size_t n = static_cast<std::size_t>(state.range(2));
    std::vector<double> x = rows(m, n), ours(n), theirs(n);
    auto row = m.row[form == 1 ? 0 : 1];
    if (predict(m, form, n, x, ours.data()) != 0) {
        state.SkipWithError("prediction failed");
        return;
    }
    for (std::size_t i = 0; i < n; ++i) theirs[i] = row(x.data(), n, i);
    if (std::memcmp(ours.data(), theirs.data(), n * sizeof(double)) != 0) {
        state.SkipWithError("the export and the C function differ");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double t_ours = 0, t_theirs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        predict(m, form, n, x, ours.data());
        benchmark::DoNotOptimize(ours.data());
        const auto t1 = Clock::now();
        for (std::size_t i = 0; i < n; ++i) theirs[i] = row(x.data(), n, i);
        benchmark::DoNotOptimize(theirs.data());
        const auto t2 = Clock::now();
        t_ours += std::chrono::duration<double>(t1 - t0).count();
        t_theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    const double rows_done = static_cast<double>(n) * static_cast<double>(state.iterations());
    state.SetLabel(std::string(m.name) + (form == 1 ? " linear" : " cubic"));
    state.counters["rows_per_s"] = rows_done / t_ours;
    state.counters["export_rows_per_s"] = rows_done / t_theirs;
    state.counters["ours_over_export"] = t_ours / t_theirs;
}

void Args(benchmark::internal::Benchmark* b) {
    for (int model : {0, 1}) {
        for (int form : {1, 2}) {
            for (int n : {10000, 1000000}) b->Args({model, form, n});
        }
    }
}
BENCHMARK(BM_PredictVsExport)->Apply(Args)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
