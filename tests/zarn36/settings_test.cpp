// Settings and the parent queue: the speed table, the frequency rule, hand-out order,
// remembered variables and the bound on the queue's size.
#include <gtest/gtest.h>

#include <vector>

#include "forward/queue.h"
#include "settings.h"

namespace zarn36 {
namespace {

TEST(Settings, SpeedLevelsAreClampedToTheTable) {
    struct Case {
        int level, mpr, mtr;
    };
    const Case cases[] = {{1, 9999, 0}, {2, 20, 0}, {3, 20, 5}, {4, 10, 5}, {5, 5, 5},
                          {0, 9999, 0}, {-3, 9999, 0}, {7, 5, 5}};
    for (const Case& c : cases) {
        State st;
        speed(st, c.level);
        EXPECT_EQ(st.queue.mpr, c.mpr) << "level " << c.level;
        EXPECT_EQ(st.queue.mtr, c.mtr) << "level " << c.level;
    }
}

TEST(Settings, FrequencyIsRaisedToOnePercent) {
    State st;
    setfrq(st, 0.001f);
    EXPECT_EQ(st.queue.mtr, 100);
    setfrq(st, 0.2f);
    EXPECT_EQ(st.queue.mtr, 5);
    setfrq(st, 0.0f);
    EXPECT_EQ(st.queue.mtr, 100);
}

TEST(Settings, SettersReachTheirCopies) {
    State st;
    setic(st, 2);
    EXPECT_EQ(st.driver.ic, 2);
    EXPECT_EQ(st.elg_rule, 2);
    xvalid(st, -3);
    EXPECT_EQ(st.driver.nxv, -3);
    EXPECT_EQ(st.pass.xvflag, -3);
    setalr(st, 1.0e-3f);
    EXPECT_EQ(st.pass.alr, static_cast<double>(1.0e-3f));
    print(st, 0);
    EXPECT_EQ(st.driver.report, 0);
    // Defaults of the unreachable settings.
    const State fresh;
    EXPECT_EQ(fresh.pass.cta, 0.666667f);
    EXPECT_EQ(fresh.pass.ctl, 0.333333f);
    EXPECT_EQ(fresh.pass.mincnt, 5);
    EXPECT_EQ(fresh.queue.bta, 1.0f);
}

// Parents handed out in one iteration.
std::vector<int> handout(State& st) {
    std::vector<int> out;
    for (;;) {
        int l = 0, q = 0;
        nxtpar(st, l, q);
        if (l < 0) return out;
        out.push_back(l);
        updpar(st, 0, 0.0);
    }
}

TEST(Queue, EveryEntryHandedOutLowestRankFirst) {
    State st;
    speed(st, 4);  // mpr 10
    addpar0(st, 8);
    itrpar(st, 1);
    int l = 0, q = 0;
    nxtpar(st, l, q);
    EXPECT_EQ(l, 0);
    updpar(st, 0, 0.5);  // the constant improved by 0.5
    nxtpar(st, l, q);
    EXPECT_EQ(l, -1);
    ASSERT_TRUE(addpar(st, 1));
    ASSERT_TRUE(addpar(st, 2));
    // Entries 1 and 2 are new (priority 9.9e30), the constant ranks lowest.
    EXPECT_EQ(handout(st), (std::vector<int>{0, 1, 2}));
}

TEST(Queue, OnlyTheBestRankedParentsAreExamined) {
    State st;
    setmpr(st, 2);
    addpar0(st, 10);
    itrpar(st, 1);
    handout(st);
    for (int m = 1; m <= 4; ++m) ASSERT_TRUE(addpar(st, m));
    // Five entries, two handed out; the examined constant ranks below the new entries.
    const std::vector<int> got = handout(st);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0], 0);
    EXPECT_NE(got[1], 0);
}

TEST(Queue, RememberedVariableLivesMtrIterationsAndSelparForgetsIt) {
    State st;
    speed(st, 5);  // mpr 5, mtr 5, kpr 2
    addpar0(st, 4);
    int l = 0, q = 0;
    auto examine = [&](int it, int var) {
        itrpar(st, it);
        st.pq.cursor = 0;
        nxtpar(st, l, q);
        const int got = q;
        updpar(st, var, 1.0);
        return got;
    };
    EXPECT_EQ(examine(1, 3), 0);  // it <= kpr: remembered variables are ignored
    EXPECT_EQ(examine(2, 4), 0);  // still it <= kpr; variable 4 is set at iteration 2
    EXPECT_EQ(examine(3, 9), 4);  // a set variable is not replaced by updpar
    EXPECT_EQ(examine(7, 9), 4);  // 7 - 2 = 5 iterations old: still alive
    EXPECT_EQ(examine(8, 6), 0);  // older than mtr: forgotten, 6 learnt at iteration 8
    EXPECT_EQ(examine(9, 9), 6);
    selpar(st, 0);
    EXPECT_EQ(examine(10, 9), 0);  // after selpar the parent tries every variable again
    EXPECT_EQ(examine(11, 2), 9);
}

TEST(Queue, SpeedOneIgnoresRememberedVariables) {
    State st;
    speed(st, 1);
    addpar0(st, 4);
    EXPECT_EQ(st.pq.kpr, 4999);
    for (int it = 1; it <= 20; ++it) {
        itrpar(st, it);
        st.pq.cursor = 0;
        int l = 0, q = 0;
        nxtpar(st, l, q);
        EXPECT_EQ(q, 0) << "iteration " << it;
        updpar(st, 7, 1.0);
    }
}

TEST(Queue, HoldsAtMostItsCapacityAndDropsExhaustedParents) {
    State st;
    addpar0(st, 3);  // the constant and two basis functions
    ASSERT_TRUE(addpar(st, 1));
    ASSERT_TRUE(addpar(st, 2));
    EXPECT_FALSE(addpar(st, 3));
    EXPECT_EQ(st.pq.nq, 3);
    // Exhaust parent 1: the next addpar discards it and makes room.
    itrpar(st, 1);
    for (;;) {
        int l = 0, q = 0;
        nxtpar(st, l, q);
        if (l < 0) break;
        updpar(st, 0, l == 1 ? -1.0 : 0.25);
    }
    ASSERT_TRUE(addpar(st, 3));
    EXPECT_EQ(st.pq.nq, 3);
    for (int e = 1; e <= st.pq.nq; ++e) EXPECT_NE(st.pq.parent[e], 1);
}

}  // namespace
}  // namespace zarn36
