// Fits on several workers, each against the one-worker fit of the same rows timed in the
// same run (counter vs_1: its time over this one), next to a calibration loop of pure
// arithmetic on the same worker counts (the machine's own ceiling for the ratio). The
// one-worker fits also report the growth exponent in n against the tenth as many rows;
// BM_Memory reports the peak working memory per observation of a fit in a child process
// at 1 and 8 workers, also with sample reuse and with unequal weights (run it alone: after
// other cases the heap already holds freed memory that the child reuses); BM_Reuse times
// sample reuse with 10 folds. BM_KnotStage times the knot search reading its sorted view
// against the order table; BM_FitVsPeer times the whole fit against another build of the
// library (ZARN36_PEER=path/libzarn36.so, e.g. one built from an earlier commit).
//
// Data: bench::synthetic, p = 10, nk = 21. The 10^6-row fits take tens of seconds each
// at one worker: select them with --benchmark_filter=/1000000/ when the machine is quiet.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "driver/scaling.h"
#include "entry.h"
#include "forward/pass.h"
#include "forward/psort.h"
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

// weighted: weights 0.5, 1 and 1.5 in turn instead of all 1.
const Host& host(int n, bool weighted = false) {
    static std::map<std::pair<int, bool>, Host> cache;
    auto it = cache.find({n, weighted});
    if (it != cache.end()) return it->second;
    const bench::Data d = bench::synthetic(n);
    Host h;
    h.n = n;
    h.p = d.p;
    h.x.assign(d.x.begin(), d.x.end());
    h.y.assign(d.y.begin(), d.y.end());
    h.w.assign(d.w.begin(), d.w.end());
    if (weighted) {
        for (int i = 0; i < n; ++i) h.w[static_cast<std::size_t>(i)] = 0.5 + 0.5 * (i % 3);
    }
    h.lx.assign(d.lx.begin(), d.lx.end());
    return cache.emplace(std::make_pair(n, weighted), std::move(h)).first->second;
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

// A build of the library to compare with (ZARN36_PEER: path of its libzarn36.so, e.g. one
// built from an earlier commit), reached through its export; null without one.
using FitExport = int (*)(double*, double*, double*, double*, double*, double*, double*,
                          double*, double*, double*, double*, double*, double*, double*,
                          double*, double*, double*, double*, double*, double*, double*,
                          double*, double*);
FitExport peer() {
    static FitExport f = [] {
        const char* path = std::getenv("ZARN36_PEER");
        void* lib = path != nullptr ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
        return lib != nullptr ? reinterpret_cast<FitExport>(dlsym(lib, "_dll_zarn36")) : nullptr;
    }();
    return f;
}

// One fit (mi 2, speed 4) through this build's host call or (peer true) the peer's
// export, both on `threads` workers (the peer reads ZARN36_THREADS); the model record.
std::vector<double> fit_record(const Host& h, int threads, bool on_peer) {
    std::vector<double> rmodel(static_cast<std::size_t>(3 + 5 * kNk + kNk * 11 + 2 * h.p + 1));
    std::vector<double> imodel(static_cast<std::size_t>(21 + kNk * 14));
    std::vector<double> x = h.x, y = h.y, w = h.w, lx = h.lx;
    double n = h.n, p = h.p, nk = kNk, mi = 2, lr = static_cast<double>(rmodel.size()),
           li = static_cast<double>(imodel.size()), zero = 0, speed = 4, df = 3, nxv = 0,
           seed = 4711, fv = 0, ic = 0, ms = 0;
    if (on_peer) {
        setenv("ZARN36_THREADS", std::to_string(threads).c_str(), 1);
        peer()(&n, &p, x.data(), y.data(), w.data(), &nk, &mi, lx.data(), rmodel.data(),
               imodel.data(), &lr, &li, &zero, &zero, &zero, &speed, &zero, &df, &nxv, &seed, &fv,
               &ic, &ms);
    } else {
        State st;
        st.workers.threads = threads;
        fit_entry(st, &n, &p, x.data(), y.data(), w.data(), &nk, &mi, lx.data(), rmodel.data(),
                  imodel.data(), &lr, &li, &zero, &zero, &zero, &speed, &zero, &df, &nxv, &seed,
                  &fv, &ic, &ms);
    }
    rmodel.insert(rmodel.end(), imodel.begin(), imodel.end());
    return rmodel;
}

// Args: n, workers. The whole fit through the host call against the peer build's fit of
// the same rows on as many workers, in the same run (vs_peer: its time over this one); the
// records must agree bit for bit. Skipped without ZARN36_PEER.
void BM_FitVsPeer(benchmark::State& bs) {
    if (peer() == nullptr) {
        bs.SkipWithError("ZARN36_PEER names no library");
        return;
    }
    const int n = static_cast<int>(bs.range(0)), threads = static_cast<int>(bs.range(1));
    const Host& h = host(n);
    double secs = 0, peer_secs = 0;
    bool same = true;
    for (auto _ : bs) {
        std::vector<double> mine, theirs;
        secs += seconds_of([&] { mine = fit_record(h, threads, false); });
        peer_secs += seconds_of([&] { theirs = fit_record(h, threads, true); });
        same = same && std::memcmp(mine.data(), theirs.data(), mine.size() * sizeof(double)) == 0;
    }
    if (!same) bs.SkipWithError("the peer's record differs");
    const double it = static_cast<double>(bs.iterations());
    bs.counters["s_per_fit"] = secs / it;
    bs.counters["vs_peer"] = peer_secs / secs;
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

// The passes' data: the synthetic rows sorted, coded and standardized as the driver does.
struct Scaled {
    bench::Data d;
    std::vector<int> order;
};

const Scaled& scaled(int n) {
    static std::map<int, Scaled> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    Scaled s{bench::synthetic(n), {}};
    bench::Data& d = s.d;
    s.order.resize(d.x.size());
    for (int j = 0; j < d.p; ++j) {
        int* a = s.order.data() + static_cast<std::size_t>(j) * n;
        for (int i = 0; i < n; ++i) a[i] = i + 1;
        psort(d.x.data() + static_cast<std::size_t>(j) * n, a, 1, n);
    }
    State st;
    std::vector<float> centre(d.p), scale(d.p), ctab(2 * d.p + 1);
    atoscl(st, n, d.p, d.w.data(), d.x.data(), d.lx.data(), s.order.data(), centre.data(),
           scale.data(), ctab.data());
    return cache.emplace(n, std::move(s)).first->second;
}

// One forward and backward pass (mi 2, speed 4) on `threads` workers, reading the
// sorted view or (sorted false) the order table; returns its counters and seconds.
std::pair<PassCounters, double> pass(const Scaled& s, int threads, bool sorted) {
    const bench::Data& d = s.d;
    const int n = d.n;
    State st;
    speed(st, 4);
    std::vector<float> tb(5 * kNk), ctab(2 * d.p + 1), bx(static_cast<std::size_t>(n) * (kNk + 1));
    std::vector<double> q(static_cast<std::size_t>(n) * kNk), proj(4 * kNk + 1);
    std::optional<numlib::Pool> pool;
    if (threads > 1) pool.emplace(threads);
    const PassInput in{n, d.p, kNk, 2, d.x.data(), d.y.data(), d.w.data(), d.lx.data(),
                       s.order.data(), 0, 3.0f, 0.0f};
    const PassWork wk{bx.data(), q.data(), proj.data(), pool ? &*pool : nullptr, sorted};
    PassCounters c;
    float lin0 = 0;
    const double secs = seconds_of([&] { zarngo(st, in, lin0, tb.data(), ctab.data(), wk, nullptr, &c); });
    return {c, secs};
}

// Args: n, workers. The search stage (trial terms and scoring of every iteration's
// candidates, elapsed time) of one pass reading the sorted view, against the same pass
// reading the order table in the same run (vs_order: its time over this one), and the
// whole pass.
void BM_KnotStage(benchmark::State& bs) {
    const int n = static_cast<int>(bs.range(0)), threads = static_cast<int>(bs.range(1));
    const Scaled& s = scaled(n);
    double view_s = 0, order_s = 0, view_pass = 0, order_pass = 0;
    bool used = true;
    for (auto _ : bs) {
        const auto [cv, tv] = pass(s, threads, true);
        const auto [co, to] = pass(s, threads, false);
        used = used && cv.sorted && !co.sorted;
        view_s += static_cast<double>(cv.search_ns) * 1e-9;
        order_s += static_cast<double>(co.search_ns) * 1e-9;
        view_pass += tv;
        order_pass += to;
    }
    if (!used) bs.SkipWithError("the sorted view was not made");
    const double it = static_cast<double>(bs.iterations());
    bs.counters["search_s"] = view_s / it;
    bs.counters["vs_order"] = order_s / view_s;
    bs.counters["pass_s"] = view_pass / it;
    bs.counters["pass_vs_order"] = order_pass / view_pass;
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

// Args: n, workers, nxv, weighted (0: all weights 1). Peak resident memory of a child
// process across one fit (mi 2, speed 4), less its resident memory before the call, per
// observation.
void BM_Memory(benchmark::State& bs) {
    const int n = static_cast<int>(bs.range(0)), threads = static_cast<int>(bs.range(1));
    const int nxv = static_cast<int>(bs.range(2));
    const Host& h = host(n, bs.range(3) != 0);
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
    static std::map<std::tuple<int, int, int>, double> single;
    const std::tuple<int, int, int> key{n, nxv, static_cast<int>(bs.range(3))};
    if (threads == 1) single[key] = bytes;
    bs.counters["bytes_per_obs"] = bytes / n;
    if (single.count(key) != 0) bs.counters["vs_1"] = bytes / single[key];
}

BENCHMARK(BM_Calibrate)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_KnotStage)
    ->Args({100000, 1})
    ->Args({100000, 8})
    ->Args({1000000, 1})
    ->Args({1000000, 8})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_FitVsPeer)
    ->Args({100000, 1})
    ->Args({100000, 8})
    ->Args({1000000, 1})
    ->Args({1000000, 8})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_Fit)->Apply(FitArgs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Reuse)
    ->Args({10000, 1})
    ->Args({10000, 8})
    ->Args({100000, 1})
    ->Args({100000, 8})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_Memory)
    ->Args({100000, 1, 0, 0})
    ->Args({100000, 8, 0, 0})
    ->Args({100000, 1, 0, 1})
    ->Args({100000, 8, 0, 1})
    ->Args({100000, 1, 10, 0})
    ->Args({100000, 8, 10, 0})
    ->Args({1000000, 1, 0, 0})
    ->Args({1000000, 8, 0, 0})
    ->Args({1000000, 1, 0, 1})
    ->Args({1000000, 8, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
