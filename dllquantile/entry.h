// The work behind the two exports, on host arrays passed explicitly.
#ifndef DLLQUANTILE_ENTRY_H
#define DLLQUANTILE_ENTRY_H

namespace dq {

// A threaded call hands out elements in tasks of kTask; it uses at most one worker per
// kPerWorker elements, so a small call stays on the calling thread.
constexpr int kTask = 64;
constexpr int kPerWorker = 256;

// Workers (the calling thread included) that a call of n elements uses when `threads` are
// allowed: 1 when threads <= 1 or n < 2 * kPerWorker.
int quantileworkers(int n, int threads);

// x[i] = beta quantile for i < n; a rejected or failed element keeps x[i]. With threads > 1
// a large call is split by elements over quantileworkers(n, threads) workers; elements are
// independent, so every thread count gives the same bits. An x that overlaps an input array
// at a shifted position (a result feeding a later element) keeps the call serial.
void quantiles(int n, const double* p, const double* q, const double* a, const double* b,
               double* x, int threads = 1);

// Gather modes of submat, chosen by the flags.
enum class Gather { elementwise, onecolperrow, onerowperrow, paired };
Gather gathermode(int onecolperrow, int onerowperrow, int elementwise);

// Source offset of the 1-based pair (r, c) in a matrix of row length cols, or -1 when the
// pair addresses no element of a rows x cols matrix (column outside 1..cols, offset
// outside the matrix, NaN).
long long srcoffset(double r, double c, int rows, int cols);

// Gathers out from src by the index arrays; an output element whose index pair lies
// outside the rows x cols matrix is left untouched.
void submat(int rows, int cols, const double* src, const double* ri, const double* ci, int nr,
            int nc, double* out, Gather mode);

}  // namespace dq

#endif
