// Eligibility rules and the prohibited-pair list.
#include "forward/elg.h"

#include <algorithm>
#include <cstdlib>

#include "model/eval.h"
#include "view.h"

namespace zarn36 {

namespace {

// Position of the pair {i, j} in the list (0-based pair index), or -1.
int find_pair(const State& st, int i, int j) {
    const int lo = std::min(i, j);
    const int hi = std::max(i, j);
    const int count = static_cast<int>(st.pairs.size() / 2);
    for (int e = 0; e < count; ++e) {
        if (st.pairs[2 * e] == lo && st.pairs[2 * e + 1] == hi) return e;
    }
    return -1;
}

bool additive_only(int role) { return std::abs(role) == 2 || std::abs(role) == 3; }

}  // namespace

int elg(const State& st, int v, int m, const int* lx_, const float* tb_, const float* ctab) {
    Vec1<const int> lx(lx_);
    Mat1<const float> tb(tb_, 5);
    if (lx(v) == 0) return 0;
    if (m == 0) return 1;
    if (additive_only(lx(v))) return 0;
    // The first factor of m's chain is the row whose parent is the constant.
    int r = m;
    for (int guard = 0; guard < m; ++guard) {
        const int up = decode(tb(4, r));
        if (up <= 0 || up >= r) break;
        r = up;
    }
    if (additive_only(lx(decode_var(tb(2, r))))) return 0;
    if (st.elg_rule == 1) {
        if (lx(v) < 0 && nordc(1, m, tb_, ctab) > 0) return 0;
        if (lx(v) > 0 && nordc(2, m, tb_, ctab) > 0) return 0;
    } else if (st.elg_rule == 2) {
        if (lx(v) > 0 && nordc(1, m, tb_, ctab) >= 2) return 0;
    }
    if (!st.pairs.empty()) {
        for (int k = m, guard = 0; k > 0 && guard < m; ++guard) {
            if (intalw(st, v, decode_var(tb(2, k))) == 0) return 0;
            const int up = decode(tb(4, k));
            k = up < k ? up : 0;
        }
    }
    return 1;
}

void stelg(State& st, int k) { st.elg_rule = k; }

bool setint(State& st, int i, int j, int k) {
    if (i == 0 || j == 0) {
        st.pairs.clear();
        return true;
    }
    if (i == j) return true;
    const int e = find_pair(st, i, j);
    if (k == 0) {
        if (e >= 0) return true;
        if (static_cast<int>(st.pairs.size() / 2) >= kMaxPairs) return false;
        st.pairs.push_back(std::min(i, j));
        st.pairs.push_back(std::max(i, j));
    } else if (e >= 0) {
        st.pairs.erase(st.pairs.begin() + 2 * e, st.pairs.begin() + 2 * e + 2);
    }
    return true;
}

int intalw(const State& st, int i, int j) { return find_pair(st, i, j) >= 0 ? 0 : 1; }

// Walks the chain m, parent(m), ... and counts the factors of the kind asked for; a
// factor is categorical when ctab(2u) > 0. Parents always precede their children, so
// the walk stops at an index that does not decrease.
int nordc(int kind, int m, const float* tb_, const float* ctab_) {
    Mat1<const float> tb(tb_, 5);
    Vec1<const float> ctab(ctab_);
    int count = 0;
    for (int r = m, prev = m + 1; r > 0 && r < prev;) {
        const int u = decode_var(tb(2, r));
        const bool categorical = u >= 1 && ctab(2 * u) > 0.0f;
        if (kind == 1 ? !categorical : categorical) ++count;
        prev = r;
        r = decode(tb(4, r));
    }
    return count;
}

}  // namespace zarn36
