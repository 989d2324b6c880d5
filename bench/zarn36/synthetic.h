// Generated fit data for the benchmarks: y = 10 sin(pi x1 x2) + 20 (x3 - 0.5)^2 + 10 x4
// + 5 x5 + noise over 10 uniform predictors. With nc > 0, x9 and x10 are category codes
// 1..nc and add 3 for odd codes of x9 and 2 x1 for codes of x10 above nc / 2.
#ifndef ZARN36_BENCH_SYNTHETIC_H
#define ZARN36_BENCH_SYNTHETIC_H

#include <cmath>
#include <cstdint>
#include <vector>

namespace bench {

struct Data {
    int n = 0, p = 10;
    std::vector<float> x, y, w;
    std::vector<int> lx;
};

inline Data synthetic(int n, int nc = 0, std::uint32_t seed = 12345) {
    Data d;
    d.n = n;
    d.x.resize(static_cast<std::size_t>(n) * d.p);
    d.y.resize(n);
    d.w.assign(n, 1.0f);
    d.lx.assign(d.p, 1);
    std::uint32_t s = seed;
    auto u = [&] {
        s = s * 1664525u + 1013904223u;
        return (static_cast<float>(s >> 8) + 0.5f) / 16777216.0f;
    };
    for (auto& v : d.x) v = u();
    auto x = [&](int i, int j) -> float& { return d.x[static_cast<std::size_t>(j - 1) * n + i]; };
    for (int i = 0; i < n; ++i) {
        float f = 10.0f * std::sin(3.14159265f * x(i, 1) * x(i, 2)) +
                  20.0f * (x(i, 3) - 0.5f) * (x(i, 3) - 0.5f) + 10.0f * x(i, 4) + 5.0f * x(i, 5);
        if (nc > 0) {
            for (int j : {9, 10}) x(i, j) = static_cast<float>(1 + static_cast<int>(nc * x(i, j)));
            f += (static_cast<int>(x(i, 9)) % 2 == 1 ? 3.0f : 0.0f) +
                 (x(i, 10) > 0.5f * nc ? 2.0f * x(i, 1) : 0.0f);
        }
        d.y[i] = f + (u() - 0.5f);
    }
    return d;
}

}  // namespace bench

#endif
