// Conversion of both forms from scaled to data units.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/eval.h"
#include "state.h"
#include "zarn36/model_record.h"

namespace zarn36 {
namespace {

using test::pr;
using test::Record;

// x1 and x2 ordinal with centres 1, -3 and scales 2, 5; x3 categorical (2, 5, 9).
const std::vector<float> kCentre = {1.0f, -3.0f, 0.0f};
const std::vector<float> kScale = {2.0f, 5.0f, 3.0f};

// A scaled model: row 1 is the parent of two terms, term 4 has a categorical factor on
// a two-factor chain; the cubic form has a two-variable function with a right and a left
// hinge and a purely categorical family.
Record scaled_model() {
    Record r(3, 4, 3, {{}, {}, {2, 5, 9}}, 3);
    const int s = r.subset({0, 1, 1});
    r.lin0() = 0.5f;
    r.term(1, 1.5f, 1, 0.2f, 0);
    r.term(2, 2.0f, -2, 0.1f, 1);
    r.term(3, -1.0f, 2, -0.3f, 1);
    r.term(4, 0.7f, 3, static_cast<float>(s), 2);

    r.cub0() = -0.25f;
    r.fam(1, 1) = 1, r.fam(2, 1) = 1, r.fam(3, 1) = -12;
    r.fcat(1, 1) = 3, r.fcat(2, 1) = s;
    r.fam(1, 2) = 0, r.fam(2, 2) = 1, r.fam(3, 2) = 1;
    r.fam(1, 3) = -1;
    r.fsub(1, 1) = 2, r.fsub(2, 1) = 1, r.fsub(3, 1) = 1;
    r.fvar(1) = 1, r.fvar(2) = 2;
    auto put = [&](int h, float a, float t, float b) {
        r.cub(h) = t, r.cub(2 + h) = a, r.cub(4 + h) = b;
        pr(a, t, b, r.cub(6 + h), r.cub(8 + h));
    };
    put(1, 0.0f, 0.2f, 0.5f);    // right hinge on x1
    put(2, 0.4f, 0.1f, -0.2f);   // left hinge on x2
    r.cub(11) = 3.0f;
    r.cub(12) = 1.25f;
    r.fsub(1, 2) = 0;
    return r;
}

void convert(Record& r) {
    orgpl(kCentre.data(), kScale.data(), r.p, r.nk, &r.tb(1, 1), &r.ctab(1));
    orgpc(kCentre.data(), kScale.data(), &r.fsub(1, 1), &r.fvar(1), &r.cub(1));
}

TEST(DataUnits, KnotsOnceCoefficientsByProductOfScales) {
    Record r = scaled_model();
    convert(r);
    EXPECT_EQ(r.tb(3, 1), 0.2f * 2 + 1);       // a parent of two terms, converted once
    EXPECT_EQ(r.tb(3, 2), 0.1f * 5 - 3);
    EXPECT_EQ(r.tb(3, 3), -0.3f * 5 - 3);
    EXPECT_EQ(r.tb(3, 4), scaled_model().tb(3, 4));  // ctab position kept
    EXPECT_EQ(r.tb(1, 1), 0.75f);
    EXPECT_EQ(r.tb(1, 2), 2.0f / 10);
    EXPECT_EQ(r.tb(1, 4), 0.7f / 10);          // the categorical factor adds no scale
    EXPECT_EQ(r.lin0(), 0.5f);
    EXPECT_EQ(r.cub0(), -0.25f);
    EXPECT_EQ(r.cub(11), static_cast<float>(3.0 / 10));
    EXPECT_EQ(r.cub(12), 1.25f);               // purely categorical coefficient untouched
    EXPECT_EQ(r.cub(3), 1.0f);                 // side knot 0 -> centre
}

TEST(DataUnits, ConvertedModelOnRawRowsMatchesScaledModelOnScaledRows) {
    Record scaled = scaled_model();
    Record raw = scaled;
    convert(raw);
    std::vector<float> xs, xr;
    const int n = 60;
    xs.resize(3 * n), xr.resize(3 * n);
    const float cats[] = {2, 5, 9, 4};
    for (int i = 0; i < n; ++i) {
        const float a = -1.5f + 0.05f * i, b = 0.9f - 0.033f * i;
        xs[i] = a, xs[n + i] = b, xs[2 * n + i] = cats[i % 4];
        xr[i] = a * 2 + 1, xr[n + i] = b * 5 - 3, xr[2 * n + i] = cats[i % 4];
    }
    for (int form : {1, 2}) {
        std::vector<float> fs(n), fr(n), work(2 * n);
        fmod(State{}, form, n, xs.data(), scaled.rm.data(), scaled.im.data(), fs.data(),
             work.data());
        fmod(State{}, form, n, xr.data(), raw.rm.data(), raw.im.data(), fr.data(), work.data());
        for (int i = 0; i < n; ++i) EXPECT_NEAR(fr[i], fs[i], 2e-5 * (1 + std::fabs(fs[i]))) << form << " " << i;
    }
}

TEST(DataUnits, ModelWithoutTermsAndUnitScaleVariables) {
    Record r(2, 3, 1);
    r.term(2, 0.0f, 1, 0.5f, 0);
    const Record before = r;
    const float centre[] = {2, 0}, scale[] = {1, 1};
    orgpl(centre, scale, r.p, r.nk, &r.tb(1, 1), &r.ctab(1));
    orgpc(centre, scale, &r.fsub(1, 1), &r.fvar(1), &r.cub(1));
    EXPECT_EQ(r.tb(3, 2), 2.5f);  // inactive rows are shifted too: they may be links
    r.tb(3, 2) = 0.5f;
    EXPECT_EQ(r.rm, before.rm);
}

}  // namespace
}  // namespace zarn36
