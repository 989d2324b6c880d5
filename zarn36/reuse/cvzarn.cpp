#include "reuse/cvzarn.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <atomic>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "model/eval.h"
#include "reuse/rnms.h"
#include "settings.h"
#include "status.h"
#include "sync.h"
#include "view.h"

namespace zarn36 {

std::int32_t fold_obs(const float* folds, int n, int i) {
    std::int32_t obs;
    std::memcpy(&obs, folds + n + (i - 1), sizeof obs);
    return obs;
}

void set_fold_obs(float* folds, int n, int i, std::int32_t obs) {
    std::memcpy(folds + n + (i - 1), &obs, sizeof obs);
}

void shuffle(State& st, int n, const float* w, float* folds) {
    for (int i = 1; i <= n; ++i) {
        folds[i - 1] = w[i - 1];
        set_fold_obs(folds, n, i, i);
    }
    for (int i = 1; i <= n; ++i) {
        const float u = std::fabs(rnms1(st.seed));
        const double kd = std::trunc(static_cast<double>(n - i + 1) * u + i);
        const int k = kd > n ? n : static_cast<int>(kd);
        const std::int32_t a = fold_obs(folds, n, i);
        set_fold_obs(folds, n, i, fold_obs(folds, n, k));
        set_fold_obs(folds, n, k, a);
    }
}

int holdout(float* folds, int n, long long r, long long nd, const float* w, bool out) {
    int count = 0;
    for (long long i = r; i <= n; i += nd) {
        const int o = fold_obs(folds, n, static_cast<int>(i));
        folds[o - 1] = out ? 0.0f : w[o - 1];
        ++count;
    }
    return count;
}

float breakeven(int m, float a, float b, float var, float neff, float f) {
    const float rho = b / var <= 1.0e-6f ? 1.0f : std::sqrt(a / b);
    const float fm = static_cast<float>(m);
    return ((neff - 1.0f) * (1.0f - rho) / (fm - rho * (fm - 1.0f)) - 1.0f) / f;
}

Selection seldf(int nk, const float* acc, float null_err, float df) {
    Mat1<const float> a(acc, nk);
    float best = null_err;
    int size = 0;
    float runmax = -9.9e30f;
    float prev = a(nk, 1);
    for (int m = nk; m >= 1; --m) {
        if (!(a(m, 1) > runmax)) continue;
        runmax = a(m, 1);
        const float cand = 0.5f * (a(m, 1) + prev);
        prev = a(m, 1);
        if (a(m, 3) <= best) {
            best = a(m, 3);
            df = cand;
            size = m;
        }
    }
    if (null_err <= best) {
        df = runmax;
        size = 0;
    }
    return {df, size};
}

void cvmod(int o, int n, const float* x_, const float* y, const float* w, int nk, int kf,
           const float* tb_, const float* ctab_, const float* rec, float& null_err, float* acc) {
    Mat1<const float> x(x_, n);
    Mat1<const float> tb(tb_, 5);
    Vec1<const float> ctab(ctab_);
    Vec1<const float> r(rec);
    Mat1<float> a(acc, nk);
    for (int j = 1; j <= kf; ++j) {
        const int v = decode_var(tb(2, j));
        const bool neg = tb(2, j) < 0.0f;
        float u;
        if (ctab(2 * v) > 0.0f) {
            const int c = decode(x(o, v));
            const int nc = decode(ctab(2 * v + 1)) - decode(ctab(2 * v)) + 1;
            u = (c >= 1 && c <= nc) ? ctab(decode(tb(3, j)) + c) : 0.0f;
            if (neg) u = u == 0.0f ? 1.0f : 0.0f;
        } else {
            u = x(o, v) - tb(3, j);
            if (neg) u = -u;
            u = std::max(0.0f, u);
        }
        const int par = decode(tb(4, j));
        if (par > 0 && par < j) u *= a(par, 4);
        a(j, 4) = u;
    }
    const float yo = y[o - 1];
    const float wo = w[o - 1];
    const float e0 = yo - r(4);
    null_err += wo * (e0 * e0);
    const std::ptrdiff_t row = nk + 1;
    for (int s = 1; s <= nk; ++s) {
        const std::ptrdiff_t base = s * row + 4;
        float pred = r(base);
        for (int j = 1; j <= kf; ++j) pred += a(j, 4) * r(base + j);
        const float e = yo - pred;
        a(s, 3) += wo * (e * e);
    }
}

namespace {

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// fl(a + c) applied `times` times. Inside one binade [2^e, 2^(e+1)) of |a| every sum is
// rounded to the same grid u = ulp(a), so after one step there (which leaves a even on
// the grid when it was a tie) every further step adds the same multiple of u: the steps
// that stay in the binade, with a margin of |c| + |d| for the rounding of the last one,
// are taken at once. Each binade then costs a few single steps; a fixed point ends it.
float addtimes(float a, float c, long long times) {
    float d0 = 0.0f;  // increment of the last single step; NaN-free only when finite
    bool have = false;
    while (times > 0) {
        const float b = a + c;
        --times;
        if (same_bits(a, b)) return b;
        const float d = b - a;  // exact when a and b share a binade
        const bool steady = have && same_bits(d, d0) && std::isnormal(a) && std::isnormal(b) &&
                            std::ilogb(a) == std::ilogb(b) && std::signbit(a) == std::signbit(b);
        d0 = d;
        have = std::isfinite(d);
        a = b;
        if (!steady || times == 0) continue;
        const double sign = std::signbit(a) ? -1.0 : 1.0;
        const double mag = std::fabs(static_cast<double>(a));
        const double step = sign * static_cast<double>(d);  // change of |a| per step
        const double lo = std::ldexp(1.0, std::ilogb(a));
        const double margin = std::fabs(static_cast<double>(c)) + std::fabs(step);
        const double room = step > 0 ? 2.0 * lo - margin - mag : mag - margin - lo;
        if (!(room > 0)) continue;
        const double k = std::min(std::floor(room / std::fabs(step)), static_cast<double>(times));
        if (k < 1) continue;
        a = static_cast<float>(sign * (mag + k * step));  // a multiple of u: exact
        times -= static_cast<long long>(k);
    }
    return a;
}

}  // namespace

long long trial_fits(int nxv, int n) {
    if (nxv <= 0) return nxv < 0 ? 1 : 0;
    const long long held = std::min<long long>(nxv, n);
    return held + (nxv > held ? 1 : 0);
}

void addrepeat(int nk, float* acc, const float* c, long long times) {
    for (int m = 0; m < nk; ++m) acc[m] = addtimes(acc[m], c[m], times);
}

namespace {

// Switches the passes' sample-reuse record on for the trial fits.
class RecordOn {
public:
    explicit RecordOn(State& st) : st_(st), saved_(st.pass.xvflag) { st.pass.xvflag = 1; }
    ~RecordOn() { st_.pass.xvflag = saved_; }
    RecordOn(const RecordOn&) = delete;
    RecordOn& operator=(const RecordOn&) = delete;

private:
    State& st_;
    int saved_;
};

enum class Trial { kSkipped, kErrorsOnly, kFull, kFailed };

constexpr int kSkipped = -1;  // status of a trial with no training weight
constexpr double kAheadBytes = 512.0 * 1024 * 1024;  // work areas for trials fitted ahead

// A trial fitted ahead: its status, record and model parts, and the worker whose work
// areas it ran on. Cells of tb and ctab that the trial never wrote keep a marker bit
// pattern (no arithmetic result has it).
struct Ahead {
    int status = kSkipped;
    int worker = 0;
    float lin0 = 0.0f;
    std::vector<float> rec, tb, ctab;
};

constexpr std::uint32_t kUnwritten = 0x7fa5a5a5u;  // a signalling NaN

bool unwritten(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b == kUnwritten;
}

float marker() {
    float v;
    std::memcpy(&v, &kUnwritten, sizeof v);
    return v;
}

// Length of ctab the passes can reach: the value lists and room for the subset vectors.
std::size_t ctab_reach(int p, int nk, const float* ctab_) {
    Vec1<const float> ctab(ctab_);
    int end = 2 * p + 1, ncmax = 0;
    for (int v = 1; v <= p; ++v) {
        if (!(ctab(2 * v) > 0.0f)) continue;
        end = std::max(end, decode(ctab(2 * v + 1)));
        ncmax = std::max(ncmax, decode(ctab(2 * v + 1)) - decode(ctab(2 * v)) + 1);
    }
    return static_cast<std::size_t>(end) + static_cast<std::size_t>(nk + 2) * ncmax;
}

// Trials fitted ahead on the first `wanted` workers of the pool, a batch at a time: trial
// first + k of a batch goes into slot k, on a worker with a state and work areas of its
// own (the calling thread uses the caller's areas); the trial fits within run serially.
// Every slot and area is obtained up front on the calling thread. Where memory for them
// cannot be had, fewer workers take part (workers(): as many as have areas; 1 if none).
// The pool hands out trials in index order, so no trial runs on a worker's areas after
// the last trial that fitted there: finish() copies that trial's areas into the caller's
// when they are another worker's.
class AheadFits {
public:
    AheadFits(const State& st, const PassInput& in, const float* ctab, const PassWork& own,
              long long count, int wanted)
        : in_(in), ctab_(ctab), own_(own) {
        const std::size_t un = static_cast<std::size_t>(in.n), unk = static_cast<std::size_t>(in.nk);
        fixed_ = ctab_reach(in.p, 0, ctab);
        rlen_ = (unk + 1) * (unk + 1) + 4;
        const std::size_t clen = ctab_reach(in.p, in.nk, ctab);
        const int size = std::min(wanted, own.pool->size());
        try {
            const long long batch = std::min<long long>(count, std::max(16, 8 * size));
            slots_.resize(static_cast<std::size_t>(batch));
            for (Ahead& f : slots_) {
                f.tb.resize(5 * unk);
                f.ctab.resize(clen);
                f.rec.resize(rlen_);
            }
            areas_.resize(static_cast<std::size_t>(size));
            areas_[0].w.resize(un);
            areas_[0].st = st;
            workers_ = 1;
        } catch (const std::bad_alloc&) {
            release();
            return;
        }
        for (int k = 1; k < size && k <= st.workers.areas; ++k) {
            Area& ar = areas_[static_cast<std::size_t>(k)];
            try {
                ar.w.resize(un);
                ar.bx.resize(std::max(un * (unk + 1), std::max(2 * un, rlen_)));
                ar.q.resize(std::max(un * unk, (unk + 1) * (unk + 1)));
                ar.proj.resize(4 * unk + 1);
                ar.st = st;
            } catch (const std::bad_alloc&) {
                ar = Area{};
                break;
            }
            workers_ = k + 1;
        }
        if (workers_ < 2) release();
    }

    int workers() const { return workers_; }
    long long batch() const { return static_cast<long long>(slots_.size()); }
    const Ahead& slot(long long k) const { return slots_[static_cast<std::size_t>(k)]; }

    // Fits trials first .. first + count - 1 (count <= batch()); part(j) holds out order
    // positions part(j), part(j) + nd, ... of trial j.
    template <class Part>
    void fit(long long first, long long count, const Part& part, const float* folds, long long nd) {
        const int n = in_.n;
        auto fit_one = [&](std::size_t k, int worker) {
            Area& ar = areas_[static_cast<std::size_t>(worker)];
            Ahead& f = slots_[k];
            f.status = kSkipped;
            ar.w.assign(in_.w, in_.w + n);
            for (long long i = part(first + static_cast<long long>(k)); i <= n; i += nd) {
                ar.w[static_cast<std::size_t>(fold_obs(folds, n, static_cast<int>(i)) - 1)] = 0.0f;
            }
            double tw = 0.0;
            for (float v : ar.w) tw += v;
            if (!(tw > 0.0)) return;
            if (ar.st.workers.trial_no_memory) throw std::bad_alloc();
            std::fill(f.tb.begin(), f.tb.end(), marker());
            std::copy(ctab_, ctab_ + fixed_, f.ctab.begin());
            std::fill(f.ctab.begin() + static_cast<std::ptrdiff_t>(fixed_), f.ctab.end(), marker());
            PassInput tin = in_;
            tin.w = ar.w.data();
            const PassWork wk = worker == 0
                                    ? PassWork{own_.bx, own_.q, own_.proj, nullptr}
                                    : PassWork{ar.bx.data(), ar.q.data(), ar.proj.data(), nullptr};
            f.worker = worker;
            f.status = zarngo(ar.st, tin, f.lin0, f.tb.data(), f.ctab.data(), wk);
            std::copy(wk.bx, wk.bx + rlen_, f.rec.begin());
        };
        // No exception may leave a worker thread: a failed allocation is noted and raised
        // again on the calling thread once every trial has stopped.
        std::atomic<bool> no_memory{false};
        own_.pool->run(static_cast<std::size_t>(count), [&](std::size_t k, int worker) {
            try {
                fit_one(k, worker);
            } catch (const std::bad_alloc&) {
                no_memory.store(true);
            } catch (const std::length_error&) {
                no_memory.store(true);
            }
        }, workers_);
        if (no_memory.load()) throw std::bad_alloc();
        for (long long k = count; k-- > 0;) {
            if (slots_[static_cast<std::size_t>(k)].status == kSkipped) continue;
            last_ = slots_[static_cast<std::size_t>(k)].worker;
            break;
        }
    }

    // After the last batch: the caller's areas as the last trial that fitted left them.
    void finish() const {
        if (last_ <= 0) return;
        const Area& ar = areas_[static_cast<std::size_t>(last_)];
        std::copy(ar.bx.begin(), ar.bx.end(), own_.bx);
        std::copy(ar.q.begin(), ar.q.end(), own_.q);
        std::copy(ar.proj.begin(), ar.proj.end(), own_.proj);
    }

private:
    struct Area {
        State st;
        std::vector<float> bx, w;
        std::vector<double> q, proj;
    };

    void release() {
        workers_ = 1;
        slots_ = {};
        areas_ = {};
    }

    const PassInput& in_;
    const float* ctab_;
    PassWork own_;
    std::size_t fixed_ = 0, rlen_ = 0;
    int workers_ = 1;
    int last_ = -1;  // worker of the last trial that fitted (trials are taken in order)
    std::vector<Ahead> slots_;
    std::vector<Area> areas_;
};

// The model parts as one trial at a time would have left them, trial f merged after
// every earlier one: each cell from the last trial that wrote it.
void merge_ahead(const Ahead& f, int nk, float* tb, float* ctab, float& lin0) {
    lin0 = f.lin0;
    for (std::size_t k = 0; k < 5 * static_cast<std::size_t>(nk); ++k) {
        if (!unwritten(f.tb[k])) tb[k] = f.tb[k];
    }
    for (std::size_t k = 0; k < f.ctab.size(); ++k) {
        if (!unwritten(f.ctab[k])) ctab[k] = f.ctab[k];
    }
}

}  // namespace

ReuseResult cvzarn(State& st, const PassInput& in, float& lin0, float* tb, float* ctab,
                   const PassWork& wk, float* folds, float* acc) {
    ReuseResult res;
    res.df = in.df;
    const int nxv = st.driver.nxv;
    if (nxv == 0) return res;
    const int n = in.n;
    const int nk = in.nk;
    const long long nr = nxv > 0 ? nxv : 1;
    const long long nd = nxv > 0 ? nxv : -static_cast<long long>(nxv);

    shuffle(st, n, in.w, folds);
    Vec1<float> fw(folds);
    Mat1<float> a(acc, nk);
    for (int m = 1; m <= nk; ++m) a(m, 1) = a(m, 2) = a(m, 3) = 0.0f;
    float null_err = 0.0f;
    float heldout = 0.0f;
    long long trials = 0;

    RecordOn record(st);
    PassInput tin = in;
    tin.w = folds;
    Vec1<const float> rec(wk.bx);
    const std::ptrdiff_t kf_pos = static_cast<std::ptrdiff_t>(nk + 1) * (nk + 1) + 4;

    // Scores a fitted trial (its record, tb and ctab): the observations at order positions
    // r, r + nd, ... add their held-out errors and the trial's charges go to accumulator
    // column 2.
    auto score = [&](long long r, const float* rec_, const float* tb_, const float* ctab_) {
        Vec1<const float> rc(rec_);
        const float f = rc(1);
        const float neff = rc(2);
        const float var = rc(3);
        const int kf = std::clamp(decode(rc(kf_pos)), 0, nk);
        for (long long i = r; i <= n; i += nd) {
            const int o = fold_obs(folds, n, static_cast<int>(i));
            heldout += in.w[o - 1];
            cvmod(o, n, in.x, in.y, in.w, nk, kf, tb_, ctab_, rec_, null_err, acc);
        }
        bool finite = true;
        for (int m = 1; m <= nk; ++m) {
            const float b = m > 1 ? rc(3 + m) : var;
            a(m, 2) = breakeven(m, rc(4 + m), b, var, neff, f);
            finite = finite && std::isfinite(a(m, 2));
        }
        return finite ? Trial::kFull : Trial::kErrorsOnly;
    };

    // One trial fit on the caller's areas with the weights now in column 1 (the caller
    // holds out and restores).
    auto run = [&](long long r) -> Trial {
        double tw = 0.0;
        for (int i = 1; i <= n; ++i) tw += fw(i);
        if (!(tw > 0.0)) return Trial::kSkipped;
        if (zarngo(st, tin, lin0, tb, ctab, wk) != kOk) return Trial::kFailed;
        return score(r, wk.bx, tb, ctab);
    };

    // Parts 1..min(nr, n) hold out something; parts past n hold out nothing and are all
    // the same trial, fitted once and counted nr - n times.
    const long long held = std::min(nr, static_cast<long long>(n));
    const long long count = trial_fits(nxv, n);
    auto part = [&](long long k) { return k < held ? k + 1 : static_cast<long long>(n) + 1; };

    // One trial's charges into the accumulator: once for a part that holds something out,
    // nr - held times for the parts past n.
    auto add = [&](long long r) {
        if (r <= n) {
            for (int m = 1; m <= nk; ++m) a(m, 1) += a(m, 2);
            ++trials;
        } else {
            addrepeat(nk, a.col(1), a.col(2), nr - held);
            trials += nr - held;
        }
    };

    // With workers, the trials are fitted ahead, each into its own copy of the model
    // parts, and scored in trial order; the model parts and the caller's areas end as
    // after one trial at a time. From a trial that finds no predictor (where one at a time
    // stops) the trials run one at a time. A trial large enough to use the workers itself
    // goes ahead only when there are trials for every worker; otherwise, and where the
    // work areas each worker thread needs would exceed kAheadBytes in all or cannot all be
    // had, the trials run one at a time, each with its candidates on the workers. A small
    // trial cannot use them: it goes ahead on as many workers as have areas.
    const double area = (4.0 * (nk + 2) + 8.0 * nk) * n + sortedbytes(in);  // + the sorted view
    const bool inside = static_cast<double>(n) * nk >= st.workers.min_work;
    std::unique_ptr<AheadFits> ahead;
    if (wk.pool != nullptr && count >= 2 &&
        static_cast<double>(n) * nk * static_cast<double>(count) >= st.workers.min_work &&
        !(inside && count < wk.pool->size())) {
        const int wanted = static_cast<int>(std::min<long long>(count, wk.pool->size()));
        if (area * (wanted - 1) <= kAheadBytes) {
            ahead = std::make_unique<AheadFits>(st, in, ctab, wk, count, wanted);
            res.ahead = ahead->workers();
            if (res.ahead < 2 || (inside && res.ahead < wanted)) {
                ahead.reset();
                res.ahead = 0;
            }
        }
    }

    for (long long k = 0; k < count;) {
        if (ahead) {
            const long long batch = std::min(ahead->batch(), count - k);
            ahead->fit(k, batch, part, folds, nd);
            long long done = 0;
            for (; done < batch; ++done) {
                const Ahead& f = ahead->slot(done);
                if (f.status != kSkipped && f.status != kOk) break;
                if (f.status == kSkipped) continue;
                merge_ahead(f, nk, tb, ctab, lin0);
                const long long r = part(k + done);
                if (score(r, f.rec.data(), f.tb.data(), f.ctab.data()) == Trial::kFull) add(r);
            }
            k += done;
            if (done < batch) {
                ahead.reset();  // the trial that failed runs again below, one at a time
            } else if (k == count) {
                ahead->finish();
            }
            continue;
        }
        const long long r = part(k);
        holdout(folds, n, r, nd, in.w, true);
        const Trial t = run(r);
        holdout(folds, n, r, nd, in.w, false);
        if (t == Trial::kFailed) return res;
        if (t == Trial::kFull) add(r);
        ++k;
    }

    res.trials = static_cast<int>(std::min<long long>(trials, INT32_MAX));
    res.heldout = heldout;
    if (trials == 0 || heldout == 0.0f || !std::isfinite(heldout)) return res;
    const float fr = static_cast<float>(trials);
    for (int m = 1; m <= nk; ++m) {
        a(m, 1) /= fr;
        a(m, 3) /= heldout;
    }
    null_err /= heldout;
    res.null_err = null_err;
    const Selection sel = seldf(nk, acc, null_err, in.df);
    if (!std::isfinite(sel.df)) return res;
    // A knot never lowers the count of effective parameters: the charge is at least 0.
    const float df = sel.df < 0.0f ? 0.0f : sel.df;
    setdf(st, df);
    res.estimated = true;
    res.df = df;
    res.size = sel.size;
    return res;
}

}  // namespace zarn36
