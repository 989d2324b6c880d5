// Main job of the spline library, as a host runs it: read a data set, fit it through
// _dll_zarn36, predict with the returned model through _dll_zarn36_predict, and print
// the selected terms in data units, their coefficients, the GCV and R^2 of the fit.
//
// Usage: demo [data.csv]   (columns x1..xp, y; a header line; defaults to sample.csv)
// The last predictor is taken as categorical, the others as ordinal.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "zarn36.h"

namespace {

struct Data {
    std::vector<std::string> names;
    std::vector<std::vector<double>> rows;  // predictors then y
};

bool read_csv(const std::string& path, Data& d) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    if (!std::getline(in, line)) return false;
    std::stringstream head(line);
    for (std::string name; std::getline(head, name, ',');) d.names.push_back(name);
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::stringstream s(line);
        std::vector<double> row;
        for (std::string cell; std::getline(s, cell, ',');) row.push_back(std::stod(cell));
        if (row.size() != d.names.size()) return false;
        d.rows.push_back(row);
    }
    return !d.rows.empty() && d.names.size() >= 2;
}

// Decoding of an index stored in a real field of the model.
int idx(double v) { return static_cast<int>(std::fabs(v) + 0.1); }

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : DEMO_SAMPLE;
    Data d;
    if (!read_csv(path, d)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    const int n = static_cast<int>(d.rows.size());
    const int p = static_cast<int>(d.names.size()) - 1;
    std::vector<double> x(static_cast<std::size_t>(n) * p), y(n), w(n, 1.0), lx(p, 1.0);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < p; ++j) x[static_cast<std::size_t>(j) * n + i] = d.rows[i][j];
        y[i] = d.rows[i][p];
    }
    lx[p - 1] = -1.0;  // last predictor categorical

    // Model sizes the host reserves: the largest the fit can write.
    const int nk = 15, mi = 2;
    int distinct = 0;
    {
        std::vector<double> v(x.end() - n, x.end());
        std::sort(v.begin(), v.end());
        distinct = static_cast<int>(std::unique(v.begin(), v.end()) - v.begin());
    }
    const int lctab = 2 * p + 1 + distinct + nk * distinct;
    const int lr = 1 + 5 * nk + 1 + nk * (5 * mi + 1) + lctab;
    const int li = 21 + nk * (8 + 3 * mi);
    std::vector<double> rmodel(lr), imodel(li);

    double dn = n, dp = p, dnk = nk, dmi = mi, dlr = lr, dli = li;
    double zero = 0, speed = 1, il = 0, df = 3, nxv = 0, seed = 987654321, fv = 0, ic = 0,
           ms = 0;
    const int status = _dll_zarn36(&dn, &dp, x.data(), y.data(), w.data(), &dnk, &dmi, lx.data(),
                                   rmodel.data(), imodel.data(), &dlr, &dli, &zero, &zero, &zero,
                                   &speed, &il, &df, &nxv, &seed, &fv, &ic, &ms);
    std::printf("fit of %s: %d rows, %d predictors, nk %d, mi %d: status %d\n", path.c_str(), n, p,
                nk, mi, status);
    if (status > 1) return 1;

    // 1-based views of the record.
    auto I = [&](int k) { return static_cast<int>(imodel[k - 1]); };
    auto R = [&](int k) { return rmodel[k - 1]; };
    auto tb = [&](int f, int m) { return R(I(12) + 5 * (m - 1) + f - 1); };
    auto ctab = [&](int k) { return R(I(15) + k - 1); };

    std::printf("\nconstant %.6g\n", R(I(11)));
    std::printf("%4s %10s  %s\n", "term", "coef", "factors (variable, knot or subset, parent)");
    int terms = 0;
    for (int m = 1; m <= I(5); ++m) {
        if (tb(1, m) == 0.0) continue;
        ++terms;
        std::printf("%4d %10.5g ", m, tb(1, m));
        for (int r = m; r > 0; r = idx(tb(4, r))) {
            const int v = idx(tb(2, r));
            const bool neg = tb(2, r) < 0;
            const std::string& name = d.names[v - 1];
            if (ctab(2 * v) > 0) {
                const int first = idx(ctab(2 * v)), last = idx(ctab(2 * v + 1));
                const int s = idx(tb(3, r));
                std::printf(" %s%s in {", neg ? "not " : "", name.c_str());
                const char* sep = "";
                for (int c = 1; c <= last - first + 1; ++c) {
                    if (ctab(s + c) != 0) std::printf("%s%g", sep, ctab(first + c - 1)), sep = ",";
                }
                std::printf("}");
            } else if (neg) {
                std::printf(" (%.5g - %s)+", tb(3, r), name.c_str());
            } else {
                std::printf(" (%s - %.5g)+", name.c_str(), tb(3, r));
            }
            std::printf(" [row %d, parent %d]", r, idx(tb(4, r)));
        }
        std::printf("\n");
    }

    // Both forms on the training rows.
    std::vector<double> fl(n), fc(n);
    double one = 1, two = 2;
    const int s1 = _dll_zarn36_predict(&dn, &dp, &dli, &dlr, imodel.data(), rmodel.data(), &one,
                                       x.data(), fl.data());
    const int s2 = _dll_zarn36_predict(&dn, &dp, &dli, &dlr, imodel.data(), rmodel.data(), &two,
                                       x.data(), fc.data());
    if (s1 != 0 || s2 != 0) {
        std::fprintf(stderr, "prediction failed: %d %d\n", s1, s2);
        return 1;
    }
    double mean = 0;
    for (double v : y) mean += v;
    mean /= n;
    double tss = 0, rss = 0, rssc = 0;
    for (int i = 0; i < n; ++i) {
        tss += (y[i] - mean) * (y[i] - mean);
        rss += (y[i] - fl[i]) * (y[i] - fl[i]);
        rssc += (y[i] - fc[i]) * (y[i] - fc[i]);
    }
    // GCV with unit weights: N_eff = n, C = 1 + terms * (charge per term).
    const double charge = tb(5, 1);
    const double c = 1 + terms * charge;
    const double gcv = (rss / n) / ((1 - c / n) * (1 - c / n));
    std::printf("\n%d terms, %.4g effective parameters per term, %.4g in all\n", terms, charge, c);
    std::printf("GCV %.6g\n", gcv);
    std::printf("R^2 linear form %.6f, cubic form %.6f\n", 1 - rss / tss, 1 - rssc / tss);
    return 0;
}
