// Fits on several workers, each against the one-worker fit of the same rows timed in the
// same run (counter vs_1: its time over this one), next to a calibration loop of pure
// arithmetic on the same worker counts (the machine's own ceiling for the ratio). The
// one-worker fits also report the growth exponent in n against the tenth as many rows;
// BM_Memory reports the peak working memory per observation of a fit in a child process
// at 1 and 8 workers, also with sample reuse (run it alone: after other cases the heap
// already holds freed memory that the child reuses); BM_Reuse times sample reuse with 10
// folds.
//
// Data: bench::synthetic, p = 10, nk = 21. The 10^6-row fits take tens of seconds each
// at one worker: select them with --benchmark_filter=/1000000/ when the machine is quiet.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>
#include <vector>

#include "entry.h"
#include "settings.h"
#include "state.h"
#include "sync.h"
#include "synthetic.h"

namespace {

using namespace zarn36;

constexpr int kNk = 21;

// The synthetic rows as a host holds them.
struct Host {
    int n = 0, p = 0;
    std::vector<double> x, y, w, lx;
};

const Host& host(int n) {
    static std::map<int, Host> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    const bench::Data d = bench::synthetic(n);
    Host h;
    h.n = n;
    h.p = d.p;
    h.x.assign(d.x.begin(), d.x.end());
    h.y.assign(d.y.begin(), d.y.end());
    h.w.assign(d.w.begin(), d.w.end());
    h.lx.assign(d.lx.begin(), d.lx.end());
    return cache.emplace(n, std::move(h)).first->second;
}

// One fit through the host call on `threads` workers; returns its status.
int fit(const Host& h, int mi, int level, int threads, int nxv) {
    State st;
    st.workers.threads = threads;
    std::vector<double> rmodel(static_cast<std::size_t>(3 + 5 * kNk + kNk * (5 * mi + 1) + 2 * h.p + 1));
    std::vector<double> imodel(static_cast<std::size_t>(21 + kNk * (8 + 3 * mi)));
    const double n = h.n, p = h.p, nk = kNk, dmi = mi, lr = static_cast<double>(rmodel.size()),
                 li = static_cast<double>(imodel.size()), zero = 0, speed = level, df = 3,
                 dnxv = nxv, seed = 4711, fv = 0, ic = 0, ms = 0;
    return fit_entry(st, &n, &p, h.x.data(), h.y.data(), h.w.data(), &nk, &dmi, h.lx.data(),
                     rmodel.data(), imodel.data(), &lr, &li, &zero, &zero, &zero, &speed, &zero,
                     &df, &dnxv, &seed, &fv, &ic, &ms);
}

double seconds_of(auto&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

using Key = std::tuple<int, int, int, int>;  // n, mi, level, nxv
std::map<Key, double>& one_worker() {
    static std::map<Key, double> t;
    return t;
}

void report(benchmark::State& bs, const Key& key, int threads, double secs) {
    auto& base = one_worker();
    if (threads == 1) {
        base[key] = secs;
        const Key tenth{std::get<0>(key) / 10, std::get<1>(key), std::get<2>(key), std::get<3>(key)};
        auto it = base.find(tenth);
        if (it != base.end()) bs.counters["growth_exp"] = std::log10(secs / it->second);
    }
    auto it = base.find(key);
    if (it != base.end()) bs.counters["vs_1"] = it->second / secs;
    bs.counters["s_per_fit"] = secs;
}

// Args: n, mi, speed level, workers.
void BM_Fit(benchmark::State& bs) {
    const int n = static_cast<int>(bs.range(0)), mi = static_cast<int>(bs.range(1));
    const int level = static_cast<int>(bs.range(2)), threads = static_cast<int>(bs.range(3));
    const Host& h = host(n);
    double secs = 0;
    for (auto _ : bs) secs += seconds_of([&] { benchmark::DoNotOptimize(fit(h, mi, level, threads, 0)); });
    report(bs, Key{n, mi, level, 0}, threads, secs / static_cast<double>(bs.iterations()));
}

void FitArgs(benchmark::internal::Benchmark* b) {
    for (int n : {10000, 100000, 1000000}) {
        for (int mi : {1, 2}) {
            for (int level : {1, 4}) {
                for (int threads : {1, 2, 4, 8}) b->Args({n, mi, level, threads});
            }
        }
    }
}

// Args: n, workers. Sample reuse with 10 folds, mi 2, speed 4.
void BM_Reuse(benchmark::State& bs) {
    const int n = static_cast<int>(bs.range(0)), threads = static_cast<int>(bs.range(1));
    const Host& h = host(n);
    double secs = 0;
    for (auto _ : bs) secs += seconds_of([&] { benchmark::DoNotOptimize(fit(h, 2, 4, threads, 10)); });
    report(bs, Key{n, 2, 4, 10}, threads, secs / static_cast<double>(bs.iterations()));
}

// Args: workers. Independent multiply-add chains, the same total work split over the
// workers: the ratio a perfectly parallel computation reaches on this machine now.
void BM_Calibrate(benchmark::State& bs) {
    const int threads = static_cast<int>(bs.range(0));
    constexpr std::size_t kTasks = 64;
    constexpr int kSteps = 4000000;
    std::vector<double> out(kTasks);
    numlib::Pool pool(threads);
    double secs = 0;
    for (auto _ : bs) {
        secs += seconds_of([&] {
            pool.run(kTasks, [&](std::size_t k, int) {
                double a = 1.0 + 1e-9 * static_cast<double>(k), b = 0.5, c = 0.25, d = 0.125;
                for (int i = 0; i < kSteps; ++i) {
                    a = a * 0.9999999 + 1e-7;
                    b = b * 0.9999998 + 2e-7;
                    c = c * 0.9999997 + 3e-7;
                    d = d * 0.9999996 + 4e-7;
                }
                out[k] = a + b + c + d;
            });
        });
        benchmark::DoNotOptimize(out.data());
    }
    report(bs, Key{0, 0, 0, -1}, threads, secs / static_cast<double>(bs.iterations()));
}

// Args: n, workers, nxv. Peak resident memory of a child process across one fit (mi 2,
// speed 4), less its resident memory before the call, per observation.
void BM_Memory(benchmark::State& bs) {
    const int n = static_cast<int>(bs.range(0)), threads = static_cast<int>(bs.range(1));
    const int nxv = static_cast<int>(bs.range(2));
    const Host& h = host(n);
    double bytes = 0;
    for (auto _ : bs) {
        int pipefd[2];
        if (pipe(pipefd) != 0) {
            bs.SkipWithError("pipe");
            return;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipefd[0]);
            long pages = 0, resident = 0;
            if (FILE* f = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
                std::fclose(f);
            }
            fit(h, 2, 4, threads, nxv);
            rusage ru{};
            getrusage(RUSAGE_SELF, &ru);
            const double peak = 1024.0 * static_cast<double>(ru.ru_maxrss) -
                                static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
            if (write(pipefd[1], &peak, sizeof peak) != sizeof peak) _exit(1);
            _exit(0);
        }
        close(pipefd[1]);
        double peak = 0;
        if (read(pipefd[0], &peak, sizeof peak) != sizeof peak) peak = 0;
        close(pipefd[0]);
        waitpid(pid, nullptr, 0);
        bytes = peak;
    }
    static std::map<std::pair<int, int>, double> single;
    const std::pair<int, int> key{n, nxv};
    if (threads == 1) single[key] = bytes;
    bs.counters["bytes_per_obs"] = bytes / n;
    if (single.count(key) != 0) bs.counters["vs_1"] = bytes / single[key];
}

BENCHMARK(BM_Calibrate)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Fit)->Apply(FitArgs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Reuse)
    ->Args({10000, 1})
    ->Args({10000, 8})
    ->Args({100000, 1})
    ->Args({100000, 8})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_Memory)
    ->Args({100000, 1, 0})
    ->Args({100000, 8, 0})
    ->Args({100000, 1, 10})
    ->Args({100000, 8, 10})
    ->Args({1000000, 1, 0})
    ->Args({1000000, 8, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
