// The forward pass when memory runs out: without the sorted view's memory, or when an
// allocation made after the view fails, the pass gives the model it gives with the view.
// This program replaces the global allocation functions to fail chosen allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <numeric>
#include <vector>

#include "fit_data.h"
#include "forward/pass.h"
#include "forward/psort.h"
#include "settings.h"
#include "status.h"
#include "sync.h"

namespace {

// The plan: a no-throw allocation of exactly `view_bytes` fails (refuse) or succeeds and
// arms the plan; once armed, the `after`-th allocation that throws on failure fails.
struct Plan {
    std::size_t view_bytes = 0;
    bool refuse = false;
    int after = 0;
    bool armed = false;
    int seen = 0;
    bool failed = false;
};
Plan g_plan;

bool fail_throwing() {
    if (!g_plan.armed || g_plan.failed || ++g_plan.seen < g_plan.after) return false;
    g_plan.failed = true;
    return true;
}

void* allocate(std::size_t n) { return std::malloc(n == 0 ? 1 : n); }

}  // namespace

// What the replacements below take from malloc they give back to free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    void* p = fail_throwing() ? nullptr : allocate(n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (g_plan.view_bytes != 0 && n == g_plan.view_bytes) {
        if (g_plan.refuse) {
            g_plan.failed = true;
            return nullptr;
        }
        g_plan.armed = true;
    }
    return allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

#pragma GCC diagnostic pop

namespace zarn36 {
namespace {

using testing::Data;

struct Result {
    std::vector<float> tb;
    float lin0 = 0;
    int status = -1;
    bool sorted = false;
};

// One pass (nk 15, mi 2, speed 1) over data with ties, and zero weights or all weights
// equal; 4 of its 5 variables can be split, so the view holds 4 n records of x, w and y,
// or of x and y.
constexpr int kN = 300;
std::size_t view_bytes(bool equal) { return 4 * kN * (equal ? 2 : 3) * sizeof(float); }

Result pass(int threads, bool equal) {
    const int n = kN, nk = 15;
    Data d = testing::uniform(n, 5, 31);
    d.lx = {1, 1, 3, 1, 1};
    for (int i = 1; i <= n; ++i) {
        d.at(i, 2) = static_cast<float>(static_cast<int>(6.0f * d.at(i, 2)));
        d.y[i - 1] = 4.0f * std::max(0.0f, d.at(i, 1) - 0.4f) + d.at(i, 2) * d.at(i, 4) +
                     0.1f * d.at(i, 5);
        if (i % 9 == 0 && !equal) d.w[i - 1] = 0.0f;
    }
    std::vector<int> order(d.x.size());
    for (int j = 0; j < d.p; ++j) {
        int* a = order.data() + static_cast<std::size_t>(j) * n;
        std::iota(a, a + n, 1);
        psort(d.x.data() + static_cast<std::size_t>(j) * n, a, 1, n);
    }
    std::vector<float> ctab(2 * d.p + 1, 0.0f), bx(static_cast<std::size_t>(n) * (nk + 1));
    std::vector<double> q(static_cast<std::size_t>(n) * nk), proj(4 * nk + 1);
    State st;
    speed(st, 1);
    st.workers.min_work = 0.0;
    numlib::Pool pool(threads);
    Result r;
    r.tb.assign(5 * nk, 0.0f);
    const PassInput in{n, d.p, nk, 2, d.x.data(), d.y.data(), d.w.data(), d.lx.data(),
                       order.data(), 0, 3.0f, 0.0f};
    const PassWork wk{bx.data(), q.data(), proj.data(), threads > 1 ? &pool : nullptr};
    PassCounters counted;
    r.status = zarngo(st, in, r.lin0, r.tb.data(), ctab.data(), wk, nullptr, &counted);
    r.sorted = counted.sorted;
    return r;
}

TEST(ForwardMemory, WithoutTheViewsMemoryThePassReadsTheOrderTable) {
    for (bool equal : {false, true}) {
        for (int threads : {1, 3}) {
            g_plan = Plan{};
            const Result want = pass(threads, equal);
            ASSERT_EQ(want.status, kOk);
            ASSERT_TRUE(want.sorted) << "the view was made";
            g_plan = Plan{view_bytes(equal), true};
            const Result got = pass(threads, equal);
            EXPECT_TRUE(g_plan.failed) << threads << " " << equal;
            EXPECT_FALSE(got.sorted) << threads << " " << equal;
            EXPECT_EQ(got.tb, want.tb) << threads << " " << equal;
            EXPECT_EQ(got.lin0, want.lin0) << threads << " " << equal;
        }
    }
    g_plan = Plan{};
}

// The pass starts again without the view; the model is the one an undisturbed pass fits.
TEST(ForwardMemory, AnAllocationFailingAfterTheViewRestartsThePassWithoutIt) {
    for (int threads : {1, 3}) {
        g_plan = Plan{};
        const Result want = pass(threads, false);
        for (int after : {1, 2, 5}) {
            g_plan = Plan{view_bytes(false), false, after};
            const Result got = pass(threads, false);
            EXPECT_TRUE(g_plan.failed) << threads << " " << after;
            EXPECT_FALSE(got.sorted) << threads << " " << after;
            EXPECT_EQ(got.tb, want.tb) << threads << " " << after;
            EXPECT_EQ(got.lin0, want.lin0) << threads << " " << after;
        }
    }
    g_plan = Plan{};
}

}  // namespace
}  // namespace zarn36
