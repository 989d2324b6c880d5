/*
 * Feeds dllquantile and dllsubmat, obtained from the given library, with fixed grids, generated
 * inputs and edge cases, and emits what they return and write. Output arrays are prefilled with
 * -7, so slots a call leaves alone can be told from results. The three groups share no data and
 * each looks up its own function.
 */
#include <cmath>
#include <limits>
#include <vector>

#include "dllquantile.h"
#include "hostcmp.h"

namespace {

// Quantiles over a grid of shapes and probabilities (both sides of 1/2, far tails), the
// named examples, and rejected elements that keep the host's value.
void quantiles(hostcmp::Library& lib) {
    auto f = lib.get("dllquantile", &dllquantile);
    const double shapes[] = {1e-20, 1e-5, 0.0614, 0.5, 1, 2.5, 15, 81.67, 400, 1e5};
    const double probs[] = {1e-200, 1e-12, 0.01, 0.3, 0.5, 0.5911, 0.9, 1 - 1e-9};
    std::vector<double> p, q, a, b;
    for (double pa : shapes)
        for (double pb : shapes)
            for (double pp : probs) {
                p.push_back(pp);
                // The complement is passed separately and is rounded: for 1e-200 it is exactly 1.
                // The grid gives 10 * 10 * 8 = 800 elements, followed by the extra ones.
                q.push_back(1 - pp);
                a.push_back(pa);
                b.push_back(pb);
            }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Columns are p, q, a, b. Here q is given directly, so a pair can miss a sum of 1 widely (0.3
    // and 0.3) or by about one rounding step (the last row).
    const double extra[][4] = {{0.3, 0.3, 2, 3},  {0.5, 0.5, 0, 3},   {0.5, 0.5, 2, -1},
                               {nan, 0.5, 2, 3},  {1e-200, 1, 5, 3},  {0.5, 0.5, inf, 2},
                               {0, 1, 2, 3},      {1, 0, 2, 3},       {0.3, 0.7000000000000002, 2, 3}};
    for (const auto& e : extra) {
        p.push_back(e[0]);
        q.push_back(e[1]);
        a.push_back(e[2]);
        b.push_back(e[3]);
    }
    std::vector<double> x(p.size(), -7.0);
    double n = static_cast<double>(p.size());
    // The call happens while this argument is evaluated, so x must be emitted afterwards.
    hostcmp::emit("dllquantile.ret", f(&n, p.data(), q.data(), a.data(), b.data(), x.data()));
    hostcmp::emit("dllquantile.x", x);
    // With a count of 0 the inputs are still full arrays, but the output has a single slot.
    double zero = 0;
    std::vector<double> untouched(1, -7.0);
    f(&zero, p.data(), q.data(), a.data(), b.data(), untouched.data());
    hostcmp::emit("dllquantile.n0", untouched);
}

// 3000 quantiles at pseudo-random shapes (log-uniform on [1e-3, 1e4]) and probabilities,
// from a fixed integer generator so both builds see the same inputs.
void randomquantiles(hostcmp::Library& lib) {
    auto f = lib.get("dllquantile", &dllquantile);
    // The state must not be 0, because the shifts and xors would then yield 0 forever.
    unsigned long long s = 88172645463325252ull;
    auto next = [&] {  // xorshift64, uniform on [0, 1)
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        // Dropping 11 bits leaves 53, which a double holds exactly, so the result never rounds up
        // to 1.
        return static_cast<double>(s >> 11) * 0x1p-53;
    };
    const int count = 3000;
    std::vector<double> p(count), q(count), a(count), b(count), x(count, -7.0);
    for (int i = 0; i < count; ++i) {
        // Every fifth probability is a power of two from 1/2 down to 2^-200; a draw of 0.25 gives
        // 2^-51. Both branches take one draw, so each element uses three and the order of these
        // statements fixes the sequence.
        p[i] = (i % 5 == 0) ? std::ldexp(1.0, -1 - static_cast<int>(next() * 200)) : next();
        q[i] = 1 - p[i];
        a[i] = std::exp2(-10 + 23.3 * next());
        b[i] = std::exp2(-10 + 23.3 * next());
    }
    double n = count;
    f(&n, p.data(), q.data(), a.data(), b.data(), x.data());
    hostcmp::emit("dllquantile.random", x);
}

// The four gather modes, flag precedence, fractional indices and indices outside the source.
void submat(hostcmp::Library& lib) {
    auto f = lib.get("dllsubmat", &dllsubmat);
    double rows = 3, cols = 4;
    // Stored row by row, each value spells its place: 23 is row 2, column 3, so an output cell
    // shows where it was taken from.
    std::vector<double> src = {11, 12, 13, 14, 21, 22, 23, 24, 31, 32, 33, 34};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* tag;
        std::vector<double> ri, ci;
        double nr, nc, f1, f2, f3;
    };
    // The index lists must be long enough for the mode the flags select. The elementwise case has
    // 3 * 2 = 6 entries in both, while flag2 has two in each, enough for pairs but not for one per
    // cell of a 2 by 2 output.
    const Case cases[] = {
        {"paired", {1, 3, 2, 2.5, 0, 4, nan}, {4, 1, 2.7, 3, 1, 1, 1}, 7, 99, 0, 0, 0},
        {"elementwise", {1, 2, 3, 3, 9, 1}, {1, 2, 3, 4, 1, 0}, 3, 2, 0, 0, 1},
        {"onecolperrow", {1, 2, 3, 1, 2, 3}, {2, 4, 5}, 3, 2, 1, 0, 0},
        {"onerowperrow", {3, 1, 0}, {1, 2, 3, 4, 1, 1}, 3, 2, 0, 1, 0},
        {"precedence", {1, 2, 3, 3}, {1, 2, 3, 4}, 2, 2, 1, 1, 1.5},
        {"flag2", {1, 3}, {4, 1}, 2, 2, 0, 0, 2},
        {"empty", {1}, {1}, 0, 3, 0, 0, 1},
    };
    for (const auto& c : cases) {
        // Eight slots hold the largest output, the seven pairs of the paired case, whose column
        // count of 99 would overrun them if it were used as a width.
        std::vector<double> ri = c.ri, ci = c.ci, out(8, -7.0);
        double nr = c.nr, nc = c.nc, f1 = c.f1, f2 = c.f2, f3 = c.f3;
        double ret = f(&rows, &cols, src.data(), ri.data(), ci.data(), &nr, &nc, out.data(), &f1,
                       &f2, &f3);
        hostcmp::emit(std::string("dllsubmat.") + c.tag + ".ret", ret);
        // All eight slots are emitted, so a write past the expected output shows up as well.
        hostcmp::emit(std::string("dllsubmat.") + c.tag, out);
    }
}

}  // namespace

void cases_dllquantile(hostcmp::Library& lib) {
    quantiles(lib);
    randomquantiles(lib);
    submat(lib);
}
