// One fit of bench::synthetic(n) (p = 10, nk 21, mi 1, speed 1) through the entry point on
// a given number of workers, printing its status and a hash of its record; memory_limit.sh
// runs it under address-space limits. Arguments: n, workers, nxv.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "entry.h"
#include "state.h"
#include "synthetic.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s n workers nxv\n", argv[0]);
        return 2;
    }
    const int n = std::atoi(argv[1]), threads = std::atoi(argv[2]), nxv = std::atoi(argv[3]);
    const bench::Data d = bench::synthetic(n);
    const std::vector<double> x(d.x.begin(), d.x.end()), y(d.y.begin(), d.y.end()),
        w(d.w.begin(), d.w.end()), lx(d.lx.begin(), d.lx.end());
    const int nk = 21, mi = 1;
    std::vector<double> rm(static_cast<std::size_t>(3 + 5 * nk + nk * (5 * mi + 1) + 2 * d.p + 1));
    std::vector<double> im(static_cast<std::size_t>(21 + nk * (8 + 3 * mi)));
    zarn36::State st;
    st.workers.threads = threads;
    const double dn = n, p = d.p, dnk = nk, dmi = mi, lr = static_cast<double>(rm.size()),
                 li = static_cast<double>(im.size()), zero = 0, speed = 1, df = 3, dnxv = nxv,
                 seed = 4711;
    const int status = zarn36::fit_entry(st, &dn, &p, x.data(), y.data(), w.data(), &dnk, &dmi,
                                         lx.data(), rm.data(), im.data(), &lr, &li, &zero, &zero,
                                         &zero, &speed, &zero, &df, &dnxv, &seed, &zero, &zero, &zero);
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the bits of rmodel and imodel
    for (const auto* part : {&rm, &im}) {
        for (double v : *part) {
            std::uint64_t b;
            std::memcpy(&b, &v, sizeof b);
            h = (h ^ b) * 1099511628211ull;
        }
    }
    std::printf("%d %016llx\n", status, static_cast<unsigned long long>(h));
    return 0;
}
