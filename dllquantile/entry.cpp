#include "entry.h"

#include <cstddef>
#include <cstdint>

#include "betasolve.h"
#include "sync.h"
#include "toint.h"

namespace dq {

namespace {

void solverange(int begin, int end, const double* p, const double* q, const double* a,
                const double* b, double* x) {
    for (int i = begin; i < end; ++i) {
        double y, limit;
        int status;
        betasolve(2, p[i], q[i], x[i], y, a[i], b[i], status, limit);
    }
}

// Whether x[0..n-1] shares elements with in[0..n-1] at other positions: then an element's
// result is a later element's input, and only the serial order gives a defined answer.
bool shifted(const double* x, const double* in, int n) {
    const std::uint64_t xs = reinterpret_cast<std::uintptr_t>(x);
    const std::uint64_t is = reinterpret_cast<std::uintptr_t>(in);
    const std::uint64_t bytes = static_cast<std::uint64_t>(n) * sizeof(double);
    return xs != is && xs < is + bytes && is < xs + bytes;
}

}  // namespace

int quantileworkers(int n, int threads) {
    const int most = n / kPerWorker;
    if (threads <= 1 || most <= 1) return 1;
    return threads < most ? threads : most;
}

void quantiles(int n, const double* p, const double* q, const double* a, const double* b,
               double* x, int threads) {
    const int workers = quantileworkers(n, threads);
    if (workers <= 1 || shifted(x, p, n) || shifted(x, q, n) || shifted(x, a, n) ||
        shifted(x, b, n)) {
        solverange(0, n, p, q, a, b, x);
        return;
    }
    // Tasks are handed out one at a time, so a worker that meets slow elements takes fewer.
    numlib::Pool pool(workers);
    const int tasks = (n - 1) / kTask + 1;
    pool.run(static_cast<std::size_t>(tasks), [&](std::size_t t, int) {
        const int begin = static_cast<int>(t) * kTask;
        const int end = n - begin < kTask ? n : begin + kTask;
        solverange(begin, end, p, q, a, b, x);
    });
}

Gather gathermode(int onecolperrow, int onerowperrow, int elementwise) {
    if (elementwise == 1) return Gather::elementwise;
    if (onecolperrow == 1) return Gather::onecolperrow;
    if (onerowperrow == 1) return Gather::onerowperrow;
    return Gather::paired;
}

// trunc(trunc(c - 1) + (r - 1) cols) in floating point: a fractional row index shifts the
// offset by that fraction of a row. Only a pair whose column lies in 1..cols and whose
// offset lies inside the rows x cols matrix addresses an element.
long long srcoffset(double r, double c, int rows, int cols) {
    int col = numlib::toint(c - 1.0);
    if (col < 0 || col >= cols) return -1;
    int off = numlib::toint(col + (r - 1.0) * cols);
    if (off < 0 || static_cast<long long>(off) >= static_cast<long long>(rows) * cols) return -1;
    return off;
}

void submat(int rows, int cols, const double* src, const double* ri, const double* ci, int nr,
            int nc, double* out, Gather mode) {
    auto put = [&](double r, double c, double* dst) {
        long long off = srcoffset(r, c, rows, cols);
        if (off >= 0) *dst = src[off];
    };
    if (mode == Gather::paired) {
        for (int i = 0; i < nr; ++i) put(ri[i], ci[i], &out[i]);
        return;
    }
    for (int i = 0; i < nr; ++i) {
        for (int j = 0; j < nc; ++j) {
            long long k = static_cast<long long>(i) * nc + j;
            switch (mode) {
                case Gather::elementwise: put(ri[k], ci[k], &out[k]); break;
                case Gather::onecolperrow: put(ri[k], ci[i], &out[k]); break;
                default: put(ri[i], ci[k], &out[k]); break;
            }
        }
    }
}

}  // namespace dq
