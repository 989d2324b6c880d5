// The prediction call: conversions, counts, and the model checks that keep a damaged
// record from being read outside its arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "entry.h"
#include "model/eval.h"
#include "state.h"
#include "status.h"
#include "zarn36/model_record.h"

namespace zarn36 {
namespace {

using test::columns;
using test::cubic_model;
using test::linear_model;
using test::Record;

// Runs predict_entry on two small sample records, linear_model and cubic_model, and checks the
// status and the host's output array. Each test builds a Call, which holds a record with matching
// host arguments, changes a length, a count, the form or single record entries, and then calls
// run. Accepted calls are compared with direct, which evaluates the same record through fmod
// without the host conversions. Rejected calls must leave the output at the fill value below,
// which shows that the checks finish before the first result is written.
constexpr double kUntouched = -12345.0;

// Rows covering listed, unlisted and knot values of both sample models.
const std::vector<std::vector<float>> kRows = {
    {2, 1, 2, 2}, {2, 1, 5, 2}, {0.75f, 0, 9, 1}, {-1, 2, 4, 7}, {0.5f, -0.75f, 5, 1}};

// Host arguments of one prediction, valid as constructed: n and p match the five rows and four
// columns of kRows. Since f holds five values, a test may lower n but must not raise it.
struct Call {
    Record r;
    double n = 5, p = 4, form = 1;
    double li, lr;
    std::vector<double> x;
    std::vector<double> f;

    explicit Call(Record rec) : r(std::move(rec)) {
        // The lengths are taken once here. Later edits to entries of r leave them alone, so a test
        // that wants a length to disagree with the record sets li or lr itself.
        li = static_cast<double>(r.im.size());
        lr = static_cast<double>(r.rm.size());
        const auto xs = columns(kRows);
        x.assign(xs.begin(), xs.end());
        f.assign(5, kUntouched);
    }
    // Converts the record to host arrays on each call, so edits made to r before run take effect.
    // The arrays have exactly the record's size whatever li and lr claim, which lets a memory
    // checker notice a read that trusts those lengths.
    int run(State& st) {
        const auto im = r.im_host(), rm = r.rm_host();
        return predict_entry(st, &n, &p, &li, &lr, im.data(), rm.data(), &form, x.data(),
                             f.data());
    }
    // Exact comparison is enough, because an entry nobody wrote still holds the very same double;
    // a single overwritten entry gives false.
    bool untouched() const {
        for (double v : f)
            if (v != kUntouched) return false;
        return true;
    }
};

// Reference values for a form. It works in float and widens to double only on return, so tests can
// compare with EXPECT_EQ instead of a tolerance.
std::vector<double> direct(Record r, int form) {
    const auto x = columns(kRows);
    std::vector<float> f(kRows.size()), work(2 * kRows.size());
    fmod(State{}, form, static_cast<int>(kRows.size()), x.data(), r.rm.data(), r.im.data(),
         f.data(), work.data());
    return {f.begin(), f.end()};
}

TEST(Predict, ConvertsSelectorAndReturnsBothForms) {
    struct Case { Record (*model)(); double form; int evaluated; };
    // The selector is truncated before it is compared: 1.7 becomes 1 and gives the linear form,
    // while -0.5 becomes 0. Whatever does not truncate to 1 here is evaluated as form 2.
    for (Case c : {Case{linear_model, 1.7, 1}, Case{linear_model, 1, 1},
                   Case{cubic_model, -0.5, 2}, Case{cubic_model, 2, 2}, Case{cubic_model, 0, 2}}) {
        Call call(c.model());
        call.form = c.form;
        State st;
        ASSERT_EQ(call.run(st), kOk) << c.form;
        EXPECT_EQ(call.f, direct(c.model(), c.evaluated)) << c.form;
    }
}

TEST(Predict, RunsOnRawValuesWhateverTheCodeSwitches) {
    State st;
    // Both switches are turned on first. The result must still equal that of direct, which uses a
    // fresh State, and both must read 0 after the call.
    stfzarn(st, 1);
    stczarn(st, 1);
    Call call(linear_model());
    ASSERT_EQ(call.run(st), kOk);
    EXPECT_EQ(call.f, direct(linear_model(), 1));
    EXPECT_EQ(st.fzarn_codes, 0);
    EXPECT_EQ(st.czarn_codes, 0);
}

TEST(Predict, CountsBelowZeroAreRejectedAndZeroRowsWriteNothing) {
    // A fresh Call per field keeps the other three arguments valid, so the status can only come
    // from the one set to -1.
    for (double Call::*field : {&Call::n, &Call::p, &Call::li, &Call::lr}) {
        Call call(linear_model());
        call.*field = -1;
        State st;
        EXPECT_EQ(call.run(st), kBadCount);
        EXPECT_TRUE(call.untouched());
    }
    Call call(linear_model());
    call.n = 0;
    // A wrong nk normally gives kBadModel, as the damage table below shows with 5. Getting kOk
    // here proves that zero rows return before the model checks.
    call.r.I(kNk) = 99;  // not even looked at
    State st;
    EXPECT_EQ(call.run(st), kOk);
    EXPECT_TRUE(call.untouched());
}

TEST(Predict, RecordWithoutItsHeaderIsRejectedFirst) {
    State st;
    double n = 2, p = 1, zero = 0, form = 1, x[2] = {0, 1}, f[2] = {kUntouched, kUntouched};
    // With null record pointers and zero lengths, the call has to return on the lengths alone,
    // before it reads a header entry.
    EXPECT_EQ(predict_entry(st, &n, &p, &zero, &zero, nullptr, nullptr, &form, x, f), kBadModel);
    Call call(linear_model());
    call.li = kCtabPos - 1;
    EXPECT_EQ(call.run(st), kBadModel);
    // Restores the full integer length, so that lr = 0 is the only reason left for the next
    // rejection.
    call.li = static_cast<double>(call.r.im.size());
    call.lr = 0;
    EXPECT_EQ(call.run(st), kBadModel);
    EXPECT_TRUE(call.untouched());
    EXPECT_EQ(f[0], kUntouched);
}

// Host lengths far past the record's declared sizes: only the declared entries are read
// (the arrays here are exactly the record), and the results are those of exact lengths.
TEST(Predict, ReadsNothingPastTheDeclaredSizes) {
    for (auto model : {linear_model, cubic_model}) {
        for (double form : {1.0, 2.0}) {
            Call exact(model()), huge(model());
            exact.form = huge.form = form;
            // The largest 32-bit int. The arrays behind the pointers do not grow with it, so a
            // loop bounded by li or lr would run past their end.
            huge.li = huge.lr = 2147483647.0;
            State st;
            ASSERT_EQ(exact.run(st), kOk);
            ASSERT_EQ(huge.run(st), kOk);
            EXPECT_EQ(huge.f, exact.f) << form;
        }
    }
}

// One way to break a valid call. apply receives the whole Call rather than the Record, so a case
// can damage li, lr or p as well as an entry.
struct Damage {
    std::string what;
    Record (*model)();
    int form;
    std::function<void(Call&)> apply;
};

TEST(Predict, DamagedRecordIsRejectedBeforeReading) {
    // Each case makes its change to a fresh model and names the form whose checks must catch it.
    // For example, tb(4, 2) = 2 makes term 2 its own parent, so a walk up the chain would never
    // reach 0. Variable 5 in tb(2, 2) exceeds the call's p of 4, while p = 2 puts unchanged
    // entries out of range.
    const std::vector<Damage> cases = {
        {"header shorter than 15", linear_model, 1, [](Call& c) { c.li = 14; }},
        {"nk disagrees with positions", linear_model, 1, [](Call& c) { c.r.I(kNk) = 5; }},
        {"huge nk", linear_model, 1, [](Call& c) { c.r.I(kNk) = 2000000000; }},
        {"negative mi", linear_model, 1, [](Call& c) { c.r.I(kMi) = -1; }},
        {"ctab position moved", linear_model, 1, [](Call& c) { c.r.I(kCtabPos) += 1; }},
        {"imodel size wrong", linear_model, 1, [](Call& c) { c.r.I(kIlen) -= 1; }},
        {"rmodel size below ctab header", linear_model, 1,
         [](Call& c) { c.r.I(kRlen) = c.r.lay.ctab() + 3; }},
        {"rmodel cut inside tb", linear_model, 1, [](Call& c) { c.lr = 10; }},
        {"variable beyond p of the call", linear_model, 1, [](Call& c) { c.p = 2; }},
        {"variable beyond p of the fit", linear_model, 1, [](Call& c) { c.r.tb(2, 2) = 5; }},
        {"variable 0 in a chain", linear_model, 1, [](Call& c) { c.r.tb(2, 1) = 0; }},
        {"parent is itself", linear_model, 1, [](Call& c) { c.r.tb(4, 2) = 2; }},
        {"parent after child", linear_model, 1, [](Call& c) { c.r.tb(4, 1) = 3; }},
        {"parent negative", linear_model, 1, [](Call& c) { c.r.tb(4, 2) = -4; }},
        {"subset vector past ctab", linear_model, 1,
         [](Call& c) { c.r.tb(3, 3) = static_cast<float>(c.r.I(kRlen)); }},
        {"subset position NaN", linear_model, 1, [](Call& c) { c.r.tb(3, 4) = NAN; }},
        {"category range reversed", linear_model, 1,
         [](Call& c) { c.r.ctab(7) = c.r.ctab(6) - 1; }},
        {"category list inside the header", linear_model, 1, [](Call& c) { c.r.ctab(6) = 0.5f; }},
        {"category list past ctab", linear_model, 1, [](Call& c) { c.r.ctab(7) = 1e6f; }},
        {"no end mark", cubic_model, 2, [](Call& c) { c.r.fam(1, 4) = 0; }},
        {"fcat variable beyond p", cubic_model, 2, [](Call& c) { c.r.fcat(1, 3) = -7; }},
        {"fcat on an ordinal variable", cubic_model, 2, [](Call& c) { c.r.fcat(1, 2) = 1; }},
        {"fcat entry far away", cubic_model, 2, [](Call& c) { c.r.fam(2, 3) = 1000000000; }},
        {"fcat subset past ctab", cubic_model, 2, [](Call& c) { c.r.fcat(2, 1) = 1000; }},
        {"pure coefficient past cub", cubic_model, 2, [](Call& c) { c.r.fam(3, 1) = -1000; }},
        {"pure coefficient INT_MIN", cubic_model, 2, [](Call& c) { c.r.fam(3, 1) = INT32_MIN; }},
        {"more subfamilies than listed", cubic_model, 2, [](Call& c) { c.r.fam(3, 2) = 5; }},
        {"subfamily order 0", cubic_model, 2, [](Call& c) { c.r.fsub(1, 2) = 0; }},
        {"block past cub", cubic_model, 2, [](Call& c) { c.r.fsub(3, 2) = 90; }},
        {"huge block", cubic_model, 2,
         [](Call& c) { c.r.fsub(1, 2) = 60000, c.r.fsub(3, 2) = 60000; }},
        {"fvar variable 0", cubic_model, 2, [](Call& c) { c.r.fvar(3) = 0; }},
        {"fvar position outside imodel", cubic_model, 2, [](Call& c) { c.r.fsub(2, 1) = 500; }},
        {"cubic variable beyond p of the call", cubic_model, 2, [](Call& c) { c.p = 1; }},
    };
    for (const auto& d : cases) {
        Call call(d.model());
        call.form = d.form;
        d.apply(call);
        State st;
        EXPECT_EQ(call.run(st), kBadModel) << d.what;
        EXPECT_TRUE(call.untouched()) << d.what;
    }
}

// Single-entry corruptions anywhere in the record: the call either evaluates or rejects,
// and never reads outside the arrays (run under AddressSanitizer).
TEST(Predict, AnyCorruptedEntryIsEvaluatedSafelyOrRejected) {
    const double values[] = {0, 1, -1, 2, 3, 7, 15, 16, 40, 95, 1000, -1000, 2147483647.0,
                             -2147483648.0, 0.5, -0.5, 1e30, NAN, INFINITY};
    std::uint32_t seed = 2024;
    auto next = [&seed](std::uint32_t range) {
        // Unsigned arithmetic wraps modulo 2^32, and the shift drops the low bits, which repeat
        // with short periods in such a generator. The fixed seed makes a failing trial number
        // reproducible.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    for (Record (*model)() : {linear_model, cubic_model}) {
        for (int trial = 0; trial < 1500; ++trial) {
            Call call(model());
            // Even trials take the linear form and odd ones the cubic, 750 of each per model.
            call.form = trial % 2 == 0 ? 1 : 2;
            const double value = values[next(sizeof values / sizeof values[0])];
            if (next(2) == 0) {
                call.r.im[next(static_cast<std::uint32_t>(call.r.im.size()))] =
                    static_cast<int>(std::isfinite(value) ? value : 0);
            } else {
                call.r.rm[next(static_cast<std::uint32_t>(call.r.rm.size()))] =
                    static_cast<float>(value);
            }
            State st;
            const int status = call.run(st);
            // kOk is a valid outcome too: the changed entry may be one this form does not use, or
            // the new value may still be acceptable.
            ASSERT_TRUE(status == kOk || status == kBadModel) << trial;
            // Only a rejection promises an unchanged f; an accepted call has filled it.
            if (status == kBadModel) {
                EXPECT_TRUE(call.untouched()) << trial;
            }
        }
    }
}

TEST(Predict, TruncatedImodelStillServesTheLinearFormOnly) {
    Call linear(linear_model());
    // Fifteen integer entries are enough for the linear form, so the result must equal that of the
    // full record. The cubic form below needs entries after them and is rejected at the same
    // length.
    linear.li = 15;
    State st;
    ASSERT_EQ(linear.run(st), kOk);
    EXPECT_EQ(linear.f, direct(linear_model(), 1));

    Call cubic(cubic_model());
    cubic.li = 15;
    cubic.form = 2;
    EXPECT_EQ(cubic.run(st), kBadModel);
    EXPECT_TRUE(cubic.untouched());
}

}  // namespace
}  // namespace zarn36
