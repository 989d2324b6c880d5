#include <limits>
#include <string>
#include <vector>

#include "hostcmp.h"
#include "pel3.h"

void cases_pel3(hostcmp::Library& lib) {
    auto rnd1 = lib.get("_dllrnd1", &_dllrnd1);
    auto rndu1 = lib.get("_dllrndu1", &_dllrndu1);
    auto rnd2 = lib.get("_dllrnd2", &_dllrnd2);
    auto rndu2 = lib.get("_dllrndu2", &_dllrndu2);
    auto sobol = lib.get("_dllsobol", &_dllsobol);
    const double nan = std::numeric_limits<double>::quiet_NaN();

    using Single = int (*)(double*, double*);
    using Vector = int (*)(double*, double*, double*, double*);
    const struct {
        const char* name;
        Single one;
        Vector many;
    } gens[] = {{"rnd1", rnd1, rndu1}, {"rnd2", rnd2, rndu2}};

    for (const auto& g : gens) {
        const std::string tag = g.name;
        // A positive seed first after load: generator 1 restarts, generator 2 draws from
        // its load-time state.
        double seed = 42, out = 0;
        hostcmp::emit(tag + ".load.rc", g.one(&seed, &out));
        hostcmp::emit(tag + ".load", {seed, out});

        // Restarts and continuations, three draws each.
        for (double start : {-1.0, 0.0, -3.7, 1e10, -1e10, nan, -2147483647.0, 2.9,
                             -2147483563.0, 2147483647.0, 2147483563.0, -2147483399.0,
                             2147483564.0, -2147483646.0}) {
            seed = start;
            std::vector<double> v;
            for (int i = 0; i < 3; ++i) {
                g.one(&seed, &out);
                v.insert(v.end(), {out, seed});
            }
            hostcmp::emit(tag + ".seed." + std::to_string(start), v);
        }

        // A long run through the vector export, then single draws continuing it.
        seed = -20261221;
        std::vector<double> values(5000);
        double n = 5000.9;
        g.many(&seed, values.data(), &n, &out);
        hostcmp::emit(tag + ".vector", values);
        hostcmp::emit(tag + ".vector.end", {seed, out});
        for (double count : {0.0, -5.0, nan}) {  // touch nothing
            double s = 2.5, o = -3, v = -7;
            g.many(&s, &v, &count, &o);
            hostcmp::emit(tag + ".vector.none", {s, o, v});
        }
        std::vector<double> more(100);
        for (auto& x : more) g.one(&seed, &x);
        hostcmp::emit(tag + ".after", more);

        // Seed equal to the modulus, then the next call; both signs through the vector
        // export.
        const double mod = tag == "rnd1" ? 2147483647.0 : 2147483563.0;
        seed = mod;
        g.one(&seed, &out);
        hostcmp::emit(tag + ".modulus", {seed, out});
        g.one(&seed, &out);
        hostcmp::emit(tag + ".modulus.next", {seed, out});
        for (double start : {mod, -mod}) {
            seed = start;
            std::vector<double> v(50);
            n = 50;
            g.many(&seed, v.data(), &n, &out);
            v.insert(v.end(), {seed, out});
            hostcmp::emit(tag + ".modulus.vector." + std::to_string(start), v);
        }

        // Seed and out inside the values array: each draw sees the last one's writes.
        std::vector<double> cells(12, 0.0);
        cells[3] = -9;
        n = 10;
        g.many(&cells[3], cells.data(), &n, &cells[11]);
        hostcmp::emit(tag + ".aliased", cells);
    }

    // Sobol: draws before the first reset, resets, counts, and many points.
    double x[8];
    auto draw = [&](double count, const std::string& tag) {
        for (auto& v : x) v = -1;
        double c = count;
        const int rc = sobol(&c, x);
        hostcmp::emit(tag, {double(rc), c, x[0], x[1], x[2], x[3], x[4], x[5], x[6]});
    };
    draw(6, "sobol.unprepared");
    draw(-1, "sobol.reset1");
    draw(-1.5, "sobol.reset2");
    for (double count : {10.0, 2.7, 0.0, -0.5, 6.0, 1.0, 6.0})
        draw(count, "sobol.count." + std::to_string(count));
    draw(nan, "sobol.nanreset");
    std::vector<double> pts;
    for (int i = 0; i < 4096; ++i) {
        double c = 6;
        pts.push_back(sobol(&c, x));
        pts.insert(pts.end(), x, x + 6);
    }
    hostcmp::emit("sobol.points", pts);
}
