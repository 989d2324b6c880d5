/*
 * Runs dll_IndxBetween and dll_recserrowprodindx, both obtained from the given library, on fixed
 * inputs and emits their results under case tags. Two tables hold the small cases, and two
 * generated lists exercise the interval search at length. Every call gets its own arrays, so no
 * output carries over into the next case.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dllindex.h"
#include "hostcmp.h"

void cases_dllindex(hostcmp::Library& lib) {
    auto between = lib.get("dll_IndxBetween", &dll_IndxBetween);
    auto prod = lib.get("dll_recserrowprodindx", &dll_recserrowprodindx);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // The two counts are passed as given and need not match the array lengths: between.nvalues0
    // passes 0 with one value present. The lists stay non-empty even for a zero count, so data()
    // points at a real element.
    const struct {
        const char* tag;
        double m, n;
        std::vector<double> bounds, values;
    } searches[] = {
        {"between.example", 3, 5, {1, 2, 3}, {0.5, 1, 1.5, 3, 3.5}},
        {"between.special", 3, 5, {1, 2, 3}, {nan, -inf, inf, -0.0, 2.0000000000000004}},
        {"between.nobounds", 0, 3, {0}, {-1, 0, nan}},
        {"between.unsorted", 3, 3, {5, 1, 3}, {2, 6, 0.5}},
        {"between.nanbound", 3, 3, {1, nan, 3}, {2, 0, 4}},
        {"between.ties", 5, 3, {1, 2, 2, 2, 5}, {2, 2.5, 5}},
        {"between.truncated", 2.9, 2.9, {1, 2, 3}, {2.5, 2.5, -9}},
        {"between.nancount", nan, 2, {1, 2, 3}, {2.5, 9}},
        {"between.nvalues0", 3, 0, {1, 2, 3}, {2.5}},
    };
    for (const auto& s : searches) {
        auto bounds = s.bounds, values = s.values;
        // A slot the call does not write still reads -1 in the emitted array.
        std::vector<double> index(values.size(), -1.0);
        double m = s.m, n = s.n;
        const double rc = between(&m, &n, bounds.data(), values.data(), index.data());
        hostcmp::emit(std::string(s.tag) + ".rc", rc);
        hostcmp::emit(s.tag, index);
    }

    // A long ascending list searched by the interleaved search, against values on and between bounds.
    {
        std::vector<double> bounds(1000), values;
        // Ascending with ties: j = 1 gives floor(6.08) * 0.1 = 0.6, while j = 998 and 999 both
        // give 19.2. The values below run from -0.346 to about 22.47, past both ends.
        for (int j = 0; j < 1000; ++j) bounds[j] = std::floor(std::sqrt(j * 37.0)) * 0.1;
        for (int k = -20; k < 1300; ++k) values.push_back(k * 0.0173);
        values.push_back(nan);
        std::vector<double> index(values.size());
        double m = 1000, n = static_cast<double>(values.size());
        between(&m, &n, bounds.data(), values.data(), index.data());
        hostcmp::emit("between.long", index);
    }

    // A list long enough for the prefetching steps, with infinite ends, signed zeros and
    // runs of equal bounds, against special values and a count that is not a multiple of 16.
    {
        const int m = 20000;
        std::vector<double> bounds(m), values = {nan, -inf, inf, -0.0, 0.0};
        // Steps of 0.25 in runs of seven, from -321.5 up to 392.75 before the ends are replaced.
        for (int j = 0; j < m; ++j) bounds[j] = std::floor((j - 9000) / 7.0) * 0.25;
        // The order survives this overwrite: the neighbours are -0.5 at 8989 and 0.25 at 9010.
        for (int j = 8990; j < 9010; ++j) bounds[j] = j % 2 ? 0.0 : -0.0;
        bounds[0] = -inf;
        bounds[m - 1] = inf;
        // The remainder scatters the values over about -412 to 413, so they arrive unsorted. With
        // the five special ones they number 3005, which is 13 more than a multiple of 16.
        for (int k = 0; k < 3000; ++k) values.push_back((k * 7919 % 6007 - 3000) * 0.1374);
        std::vector<double> index(values.size());
        double mm = m, n = static_cast<double>(values.size());
        between(&mm, &n, bounds.data(), values.data(), index.data());
        hostcmp::emit("between.longer", index);
    }

    const std::vector<double> t = {1.5, 2.25, 3.125, 4, 5, 6};
    // Where the counts are positive, factors holds R * K values and colidx K: prod.twice has 2 * 2
    // = 4 factors and two equal indices.
    const struct {
        const char* tag;
        double R, C, K;
        std::vector<double> factors, colidx;
    } prods[] = {
        {"prod.example", 2, 3, 1, {10, 100}, {2}},
        {"prod.twice", 2, 3, 2, {0.1, 3, 7, 0.3}, {1, 1}},
        {"prod.fraction", 2, 3, 1, {1.1, 2.2}, {1.7}},
        {"prod.rows0", 0, 3, 1, {10}, {0}},
        {"prod.sel0", 2, 3, 0, {10}, {0}},
        {"prod.badcols", 2, 3, 4, {2, 3, 4, 5, 6, 7, 8, 9}, {-1, 3, nan, 0}},
        {"prod.rowlen0", 2, 0, 1, {10, 100}, {0}},
    };
    for (const auto& p : prods) {
        // The product is written into target, so each case starts from a fresh copy of t.
        auto target = t, factors = p.factors, colidx = p.colidx;
        double R = p.R, C = p.C, K = p.K;
        const double rc = prod(&R, &C, &K, target.data(), factors.data(), colidx.data());
        hostcmp::emit(std::string(p.tag) + ".rc", rc);
        hostcmp::emit(p.tag, target);
    }
}
