/*
 * Averages a model's predictions over a set of data rows while chosen variables are held at grid
 * values, giving one number per grid point. complete_rows and sample_rows yield row indices, and
 * grid yields the values to hold; partial_dependence takes such rows and values as arguments and
 * overwrites only its own copies of the columns, never the training data. With more than one
 * worker the predict function is called concurrently, so it must tolerate that.
 */
#include "pdep.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "error.h"
#include "report.h"
#include "sync.h"

namespace spline {

std::vector<std::size_t> sample_rows(std::size_t n, std::size_t limit) {
    std::vector<std::size_t> out;
    const std::size_t k = limit == 0 || n <= limit ? n : limit;
    for (std::size_t i = 0; i < k; ++i) {
        // With k below n the step n / k exceeds 1, so the truncated indices rise strictly and stay
        // below n: n 10 and limit 4 give 0, 2, 5, 7.
        out.push_back(k == n ? i : static_cast<std::size_t>(static_cast<double>(i) * n / k));
    }
    return out;
}

std::vector<double> partial_dependence(const Training& t, const std::vector<std::size_t>& rows,
                                       const std::vector<int>& vars,
                                       const std::vector<std::vector<double>>& at,
                                       const PredictFn& predict, int form, bool probability,
                                       int threads) {
    const std::size_t points = at.empty() ? 0 : at[0].size(), n = rows.size();
    std::vector<double> out(points, 0.0);
    if (n == 0 || points == 0) return out;
    double wsum = 0;
    for (std::size_t r : rows) wsum += t.w[r];
    // The negated test also sends a NaN total to equal counting, where each row adds 1 and wsum is
    // n.
    const bool equal = !(wsum > 0);
    if (equal) wsum = static_cast<double>(n);
    // Grid points in chunks of about 2^21 values (16 MB) per call, shared out among the
    // threads; each chunk writes only its own points, so any thread count gives the same
    // values.
    threads = std::clamp(threads, 1, 256);
    const std::size_t values = n * std::max<std::size_t>(t.x.size(), 1);
    // With 1000 rows, 10 predictors and 4 threads, 2097152 / 4 / 10000 gives 52 points; for 100
    // points the cap of 25, one thread's share, wins and makes 4 chunks. The lower bound of 1
    // keeps a very large row set from giving an empty chunk.
    const std::size_t chunk = std::clamp<std::size_t>((std::size_t{1} << 21) / threads / values, 1,
                                                      (points + threads - 1) / threads);
    const std::size_t chunks = (points + chunk - 1) / chunk;
    auto run = [&](std::size_t c) {
        const std::size_t k0 = c * chunk, k1 = std::min(points, k0 + chunk);
        std::vector<std::vector<double>> x(t.x.size());
        for (std::size_t j = 0; j < t.x.size(); ++j) {
            // The rows for point k start at (k - k0) * n; the averaging below reads the
            // predictions in the same layout.
            x[j].resize((k1 - k0) * n);
            for (std::size_t k = k0; k < k1; ++k) {
                for (std::size_t i = 0; i < n; ++i) x[j][(k - k0) * n + i] = t.x[j][rows[i]];
            }
        }
        for (std::size_t h = 0; h < vars.size(); ++h) {
            auto& col = x[vars[h] - 1];
            for (std::size_t k = k0; k < k1; ++k)
                std::fill_n(col.begin() + (k - k0) * n, n, at[h][k]);
        }
        const std::vector<double> f = predict(x, form);
        if (f.size() != (k1 - k0) * n)
            throw Error("the prediction returned a wrong number of values");
        for (std::size_t k = k0; k < k1; ++k) {
            double s = 0;
            for (std::size_t i = 0; i < n; ++i) {
                double v = f[(k - k0) * n + i];
                if (probability) v = logistic(v);
                s += (equal ? 1.0 : t.w[rows[i]]) * v;
            }
            out[k] = s / wsum;
        }
    };
    const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(threads), chunks);
    if (workers <= 1) {
        for (std::size_t c = 0; c < chunks; ++c) run(c);
        return out;
    }
    // Each chunk keeps its own failure; the first in chunk order is rethrown.
    std::vector<std::exception_ptr> failed(chunks);
    numlib::Pool pool(static_cast<int>(workers));
    pool.run(chunks, [&](std::size_t c, int) {
        try {
            run(c);
        } catch (...) {
            failed[c] = std::current_exception();
        }
    });
    for (const auto& e : failed) {
        if (e) std::rethrow_exception(e);
    }
    return out;
}

Grid grid(const Forms& f, const Training& t, int v, int points) {
    Grid a;
    a.categorical = !f.levels[v - 1].empty();
    bool any = false;
    for (double x : t.x[v - 1]) {
        if (!std::isfinite(x)) continue;
        a.lo = any ? std::min(a.lo, x) : x;
        a.hi = any ? std::max(a.hi, x) : x;
        any = true;
    }
    // Also reached when no value is finite: lo and hi are then still 0, and the grid runs from
    // -0.5 to 0.5.
    if (!a.categorical && !(a.hi > a.lo)) {
        a.lo -= 0.5;
        a.hi += 0.5;
    }
    if (a.categorical) {
        for (float c : f.levels[v - 1]) a.values.push_back(c);
    } else {
        // Both ends are included: lo 0, hi 10 and 5 points give 0, 2.5, 5, 7.5, 10.
        for (int k = 0; k < points; ++k) a.values.push_back(a.lo + (a.hi - a.lo) * k / (points - 1));
    }
    return a;
}

std::vector<std::size_t> complete_rows(const Training& t) {
    std::vector<std::size_t> complete;
    for (std::size_t i = 0; i < t.rows(); ++i) {
        // A row of zero weight passes, since only finiteness is tested.
        bool ok = std::isfinite(t.w[i]);
        for (const auto& col : t.x) ok = ok && std::isfinite(col[i]);
        if (ok) complete.push_back(i);
    }
    return complete;
}

}  // namespace spline
