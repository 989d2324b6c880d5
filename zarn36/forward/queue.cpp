// The parent queue.
#include "forward/queue.h"

#include <algorithm>

#include "forward/psort.h"
#include "toint.h"

namespace zarn36 {

namespace {

// Larger than ordinary priorities, so an entry not yet examined ranks at the top in the first
// sort.
constexpr float kNew = 9.9e30f;

// Sorts the order by priority, then by rank position plus weighted age.
void rank(ParentQueue& q, float bta) {
    int* order = q.order.data();
    float* key = q.key.data();
    for (int e = 1; e <= q.nq; ++e) {
        order[e] = e;
        key[e] = q.priority[e];
    }
    psort(key + 1, order + 1, 1, q.nq);
    for (int i = 1; i <= q.nq; ++i) {
        const int e = order[i];
        // Age lifts a neglected entry: with bta 0.5, rank 3 and age 4 give key 5, ahead of rank 4
        // and age 0 with key 4.
        key[e] = static_cast<float>(i) + (static_cast<float>(q.it) - q.stamp[e]) * bta;
    }
    // The sort is ascending, so the entries to examine first end up at the back of order.
    psort(key + 1, order + 1, 1, q.nq);
}

void put(ParentQueue& q, int e, int m) {
    q.parent[e] = m;
    q.priority[e] = kNew;
    q.stamp[e] = 0.0f;
    q.var[e] = 0;
    q.vstamp[e] = 0;
}

}  // namespace

void addpar0(State& st, int capacity) {
    ParentQueue& q = st.pq;
    q.cap = std::max(capacity, 1);
    const std::size_t len = static_cast<std::size_t>(q.cap) + 1;  // index 0 unused
    for (auto* v : {&q.parent, &q.var, &q.vstamp, &q.order}) v->assign(len, 0);
    for (auto* v : {&q.priority, &q.stamp, &q.key}) v->assign(len, 0.0f);
    q.nq = 1;
    put(q, 1, 0);
    q.order[1] = 1;
    q.cursor = 0;
    q.it = 0;
    q.kpr = numlib::toint(static_cast<float>(0.5f * static_cast<float>(st.queue.mpr - 1) + 0.1f));
}

bool addpar(State& st, int m) {
    ParentQueue& q = st.pq;
    while (q.nq > 0 && q.priority[q.nq] < -0.5f) --q.nq;
    // After a removal e stays put, because the next entry has moved into its place. order is not
    // shifted, since rank rebuilds it.
    for (int e = 1; e <= q.nq;) {
        if (q.priority[e] >= -0.5f) {
            ++e;
            continue;
        }
        for (int k = e; k < q.nq; ++k) {
            q.parent[k] = q.parent[k + 1];
            q.priority[k] = q.priority[k + 1];
            q.stamp[k] = q.stamp[k + 1];
            q.var[k] = q.var[k + 1];
            q.vstamp[k] = q.vstamp[k + 1];
        }
        --q.nq;
    }
    if (q.nq >= q.cap) return false;
    ++q.nq;
    put(q, q.nq, m);
    rank(q, st.queue.bta);
    // Leaves the last mpr positions to hand out: with nq 12 and mpr 5 the cursor starts at 7 and
    // nxtpar gives positions 8 to 12.
    q.cursor = std::max(0, q.nq - st.queue.mpr);
    return true;
}

void nxtpar(State& st, int& l, int& var) {
    ParentQueue& q = st.pq;
    ++q.cursor;
    if (q.cursor > q.nq) {
        l = -1;
        return;
    }
    const int e = q.order[q.cursor];
    l = q.parent[e];
    // A variable stored at iteration 10 with mtr 5 is reused through 15 and dropped at 16.
    if (q.it - q.vstamp[e] > st.queue.mtr || q.it <= q.kpr) q.var[e] = 0;
    var = q.var[e];
}

void updpar(State& st, int var, double g) {
    ParentQueue& q = st.pq;
    if (q.cursor < 1 || q.cursor > q.nq) return;
    const int e = q.order[q.cursor];
    q.priority[e] = static_cast<float>(g);
    q.stamp[e] = static_cast<float>(q.it);
    // vstamp is set only when a variable is newly stored, so reusing it does not extend its life.
    if (q.var[e] == 0) {
        q.var[e] = var;
        q.vstamp[e] = q.it;
    }
}

void selpar(State& st, int m) {
    ParentQueue& q = st.pq;
    for (int e = q.nq; e >= 1; --e) {
        if (q.parent[e] == m) {
            q.var[e] = 0;
            return;
        }
    }
}

void itrpar(State& st, int k) { st.pq.it = k; }

int tellpar(const State& st) { return st.pq.cursor; }

// Move back before addpar is called again, as its ranking changes which entry a cursor means.
void seekpar(State& st, int cursor) { st.pq.cursor = cursor; }

void freepar(State& st) { st.pq = ParentQueue{}; }

}  // namespace zarn36
