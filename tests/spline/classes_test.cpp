// Models of several classes through the C API: one logistic model per class against the rest.
#include "spline.h"

#include "handles.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Three classes set by two predictors, a third that does not matter; the class column as
// given (labels or numbers as text). With weights, a column w that is 0 on the second class.
DataPtr three(std::vector<std::string> names = {"low", "mid", "high"}, std::size_t n = 150, bool weights = false) {
    // The columns come from fixed formulas rather than a random generator, so a call with the same
    // arguments builds the same rows each time. Tests that compare two fits or recompute a column
    // rely on this.
    std::vector<double> a(n), b(n), c(n);
    std::vector<std::string> cls(n);
    for (std::size_t i = 0; i < n; ++i) {
        a[i] = std::fmod(0.37 * static_cast<double>(i) + 0.11, 1.0);
        b[i] = std::fmod(0.73 * static_cast<double>(i) + 0.5, 1.0);
        c[i] = std::fmod(0.19 * static_cast<double>(i), 1.0);
        // The first predictor decides first, and b is looked at only when a is at least 0.35. Row
        // 0 has a = 0.11 and gets names[0]; row 1 has a = 0.48 and b = 0.23 and gets names[1]; row
        // 2 has a = 0.85 and b = 0.96 and gets names[2].
        cls[i] = a[i] < 0.35 ? names[0] : b[i] < 0.5 ? names[1] : names[2];
        // Rows 3, 13, 23 and so on take names 0, 1, 2 in turn whatever their predictors say, 15 of
        // 150 rows. Without them the thresholds would separate the classes perfectly, and the
        // coefficients of a logistic fit would have no finite optimum.
        if (i % 10 == 3) cls[i] = names[(i / 10) % 3];  // some noise
    }
    // These pointers borrow the characters held by cls, so cls must not change or go away before
    // the text column has been added.
    std::vector<const char*> cells;
    for (const auto& s : cls) cells.push_back(s.c_str());
    spline_data* d = nullptr;
    // EXPECT rather than ASSERT, here and in the other helpers, because a fatal assertion can only
    // be used in a function that returns void.
    EXPECT_EQ(spline_data_new(&d), SPLINE_OK);
    EXPECT_EQ(spline_data_add_numbers(d, "a", a.data(), n), SPLINE_OK);
    EXPECT_EQ(spline_data_add_numbers(d, "b", b.data(), n), SPLINE_OK);
    EXPECT_EQ(spline_data_add_numbers(d, "c", c.data(), n), SPLINE_OK);
    EXPECT_EQ(spline_data_add_text(d, "y", cells.data(), n), SPLINE_OK);
    if (weights) {
        std::vector<double> w(n);
        // The weight goes by the final class name, so noise rows moved into names[1] weigh 0 too.
        // The class is then left without any positive weight.
        for (std::size_t i = 0; i < n; ++i) w[i] = cls[i] == names[1] ? 0 : 1;
        EXPECT_EQ(spline_data_add_numbers(d, "w", w.data(), n), SPLINE_OK);
    }
    return DataPtr(d);
}

// A failed fit is recorded with the library's error text but does not stop the test; the caller
// still gets a ModelPtr built from whatever the call left in m, null unless it was set.
ModelPtr fit(const spline_data* d, const char* settings = R"({"response": "y", "logistic": 1})") {
    spline_model* m = nullptr;
    EXPECT_EQ(spline_fit(d, settings, &m), SPLINE_OK) << spline_last_error();
    return ModelPtr(m);
}

json info(const spline_model* m) {
    char* j = nullptr;
    EXPECT_EQ(spline_model_info(m, &j), SPLINE_OK);
    return json::parse(take(j));
}

// Returns the predictions row by row: class c of row r is at r * k + c. The buffer is sized from
// k, which must be the model's own class count; with another count the call fails.
std::vector<double> classes(const spline_model* m, const spline_data* d, const char* options, std::size_t k) {
    std::size_t n = 0;
    EXPECT_EQ(spline_data_rows(d, &n), SPLINE_OK);
    std::vector<double> out(n * k);
    EXPECT_EQ(spline_predict_classes(m, d, options, out.data(), n, k), SPLINE_OK) << spline_last_error();
    return out;
}

TEST(Classes, OneModelPerClassWhoseProbabilitiesSumToOne) {
    const DataPtr d = three();
    const ModelPtr m = fit(d.get());
    std::size_t k = 0;
    ASSERT_EQ(spline_model_classes(m.get(), &k), SPLINE_OK);
    ASSERT_EQ(k, 3u);
    const json i = info(m.get());
    // Classes are numbered in sorted order of their labels, not in the order three() was given
    // them: high is 0, low is 1, mid is 2. The indices used in these tests follow from this.
    EXPECT_EQ(i["response_labels"], json({"high", "low", "mid"}));
    ASSERT_EQ(i["members"].size(), 3u);
    EXPECT_FALSE(i.contains("linear"));
    EXPECT_EQ(i["version"], 4);

    const std::vector<double> p = classes(m.get(), d.get(), nullptr, 3);
    const std::vector<double> eta = classes(m.get(), d.get(), R"({"type": "link"})", 3);
    std::vector<double> label(p.size() / 3);
    ASSERT_EQ(spline_predict(m.get(), d.get(), R"({"type": "label"})", label.data(), label.size()), SPLINE_OK);
    std::size_t right = 0;
    for (std::size_t r = 0; r < label.size(); ++r) {
        // Despite its name, odds sums the three separate models' probabilities, which need not add
        // up to 1. With 0.2, 0.9 and 0.3 it is 1.4, and the first class ends up with 0.2 / 1.4,
        // about 0.143.
        double sum = 0, odds = 0;
        std::size_t best = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            sum += p[r * 3 + c];
            odds += 1 / (1 + std::exp(-eta[r * 3 + c]));
            // The strict comparison keeps the lowest index on a tie. The label prediction is then
            // expected to be this index, stored as a double.
            if (p[r * 3 + c] > p[r * 3 + best]) best = c;
        }
        EXPECT_NEAR(sum, 1, 1e-12);
        // Each class's probability is its model's, divided by the row's sum.
        EXPECT_NEAR(p[r * 3], 1 / (1 + std::exp(-eta[r * 3])) / odds, 1e-12);
        EXPECT_EQ(label[r], static_cast<double>(best));
        // Repeats the formula for column a in three(), so the two must change together. It counts
        // rows predicted as class 1, low, that also satisfy the rule for that class.
        right += best == 1 && std::fmod(0.37 * static_cast<double>(r) + 0.11, 1.0) < 0.35;
    }
    EXPECT_GT(right, 40u);  // class "low" is a < 0.35, apart from the noise rows

    // Class 1's model on its own gives the second column of the log-odds.
    spline_model* c = nullptr;
    // The extracted class is a model handle of its own, held by its own ModelPtr beside the whole
    // model.
    ASSERT_EQ(spline_model_class(m.get(), 1, &c), SPLINE_OK);
    const ModelPtr low(c);
    // As a two-class model it puts the rest first and the class second, so its link value is the
    // log-odds of low and not of its opposite.
    EXPECT_EQ(info(low.get())["response_labels"], json({"not low", "low"}));
    std::vector<double> one(label.size());
    ASSERT_EQ(spline_predict(low.get(), d.get(), R"({"type": "link"})", one.data(), one.size()), SPLINE_OK);
    // Exact equality, not a tolerance: the extracted model must compute the very same number as
    // the member inside the whole.
    for (std::size_t r = 0; r < one.size(); ++r) EXPECT_EQ(one[r], eta[r * 3 + 1]);
    // Export works on one class's model, while the same call on the whole model is refused.
    char* text = nullptr;
    ASSERT_EQ(spline_export(low.get(), R"({"lang": "python"})", &text), SPLINE_OK);
    EXPECT_NE(take(text).find("def model("), std::string::npos);
}

TEST(Classes, ReportAndSummaryOfTheWholeAndEachClass) {
    const DataPtr d = three();
    const ModelPtr m = fit(d.get());
    char* text = nullptr;
    ASSERT_EQ(spline_report(m.get(), nullptr, &text), SPLINE_OK);
    const std::string r = take(text);
    for (const char* part : {"3 classes, one logistic model per class against the rest", "classes: high, low, mid",
                             "rows by class: high ", "accuracy linear form", "Confusion of the linear form",
                             "== class high against the rest ==", "Model of y = mid against the rest"}) {
        EXPECT_NE(r.find(part), std::string::npos) << part << "\n" << r;
    }
    ASSERT_EQ(spline_summary(m.get(), nullptr, &text), SPLINE_OK);
    const json s = json::parse(take(text));
    EXPECT_EQ(s["rows"], 150);
    EXPECT_EQ(s["classes"].size(), 3u);
    ASSERT_EQ(s["members"].size(), 3u);
    EXPECT_TRUE(s["members"][0].contains("auc"));
    // Each row falls in one cell of the 3 by 3 table, so the cells add up to the row count and the
    // diagonal holds the rows predicted correctly. With 132 on the diagonal, the accuracy would be
    // 132 / 150 = 0.88.
    double total = 0, diagonal = 0;
    for (std::size_t a = 0; a < 3; ++a) {
        for (std::size_t b = 0; b < 3; ++b) total += s["confusion"]["linear"][a][b].get<double>();
        diagonal += s["confusion"]["linear"][a][a].get<double>();
    }
    EXPECT_EQ(total, 150);
    EXPECT_DOUBLE_EQ(diagonal / total, s["accuracy"]["linear"].get<double>());
    // The rule behind the data is right on at least the 135 rows without noise, an accuracy of
    // 0.9, so 0.8 leaves the fit some room.
    EXPECT_GT(s["accuracy"]["linear"].get<double>(), 0.8);
    EXPECT_GT(s["log_loss"]["linear"].get<double>(), 0);

    // On data: the same figures as on the training rows kept in the model.
    ASSERT_EQ(spline_summary(m.get(), d.get(), &text), SPLINE_OK);
    const json on = json::parse(take(text));
    // This compares the whole accuracy object, with each form it holds, and needs the numbers to
    // be identical.
    EXPECT_EQ(on["accuracy"], s["accuracy"]);
    EXPECT_EQ(on["log_loss"], s["log_loss"]);
}

TEST(Classes, FileRoundTripRenameAndStrip) {
    const DataPtr d = three();
    const ModelPtr m = fit(d.get());
    char* text = nullptr;
    ASSERT_EQ(spline_model_write(m.get(), &text), SPLINE_OK);
    const std::string file = take(text);
    spline_model* b = nullptr;
    ASSERT_EQ(spline_model_read(file.c_str(), &b), SPLINE_OK) << spline_last_error();
    const ModelPtr back(b);
    ASSERT_EQ(spline_model_write(back.get(), &text), SPLINE_OK);
    // Writing what was read must give the same text, so a number that lost digits or a field
    // dropped on reading would show here.
    EXPECT_EQ(take(text), file);
    EXPECT_EQ(classes(back.get(), d.get(), nullptr, 3), classes(m.get(), d.get(), nullptr, 3));

    spline_model* r = nullptr;
    // The new names replace the predictors in order, a to A and so on. The check goes through an
    // extracted class because the rename has to reach the models inside, not just the outer one.
    ASSERT_EQ(spline_model_rename(m.get(), R"(["A", "B", "C"])", &r), SPLINE_OK);
    const ModelPtr renamed(r);
    spline_model* c = nullptr;
    ASSERT_EQ(spline_model_class(renamed.get(), 2, &c), SPLINE_OK);
    const ModelPtr mid(c);
    EXPECT_EQ(info(mid.get())["predictors"][0]["name"], "A");

    spline_model* s = nullptr;
    // Stripping takes out the training rows. The report still succeeds but says that they are
    // absent, and attaching data afterwards brings the row count back to 150.
    ASSERT_EQ(spline_model_strip(m.get(), &s), SPLINE_OK);
    const ModelPtr bare(s);
    ASSERT_EQ(spline_report(bare.get(), nullptr, &text), SPLINE_OK);
    EXPECT_NE(take(text).find("no training data in the model file"), std::string::npos);
    spline_model* w = nullptr;
    ASSERT_EQ(spline_model_with_data(bare.get(), d.get(), &w), SPLINE_OK);
    const ModelPtr again(w);
    EXPECT_EQ(info(again.get())["training_rows"], 150);
}

TEST(Classes, NumbersSortNumericallyAndTwoClassesKeepTheirValues) {
    const DataPtr d = three({"10", "9", "100"});
    const ModelPtr m = fit(d.get());
    // Sorted as text the order would be 10, 100, 9. The labels themselves remain strings.
    EXPECT_EQ(info(m.get())["response_labels"], json({"9", "10", "100"}));

    // A two-class model: 1 - p and p, -eta and eta, as spline_predict gives them.
    const DataPtr two = three({"no", "yes", "yes"});
    const ModelPtr b = fit(two.get());
    std::size_t k = 0;
    ASSERT_EQ(spline_model_classes(b.get(), &k), SPLINE_OK);
    ASSERT_EQ(k, 2u);
    std::vector<double> p(150), eta(150);
    ASSERT_EQ(spline_predict(b.get(), two.get(), R"({"type": "probability"})", p.data(), 150), SPLINE_OK);
    ASSERT_EQ(spline_predict(b.get(), two.get(), R"({"type": "link"})", eta.data(), 150), SPLINE_OK);
    const std::vector<double> pc = classes(b.get(), two.get(), nullptr, 2);
    const std::vector<double> ec = classes(b.get(), two.get(), R"({"type": "link"})", 2);
    for (std::size_t r = 0; r < 150; ++r) {
        // With two classes there is one model and nothing to divide by a sum, so the equalities
        // are exact. A p of 0.8 gives the columns 0.2 and 0.8.
        EXPECT_EQ(pc[2 * r + 1], p[r]);
        EXPECT_EQ(pc[2 * r], 1 - p[r]);
        EXPECT_EQ(ec[2 * r + 1], eta[r]);
        EXPECT_EQ(ec[2 * r], -eta[r]);
    }
}

TEST(Classes, MissingPredictorsAndUnknownClasses) {
    const DataPtr d = three();
    const ModelPtr m = fit(d.get());
    // A row missing a predictor some class's model uses is NaN in every column.
    spline_data* nd = nullptr;
    ASSERT_EQ(spline_data_new(&nd), SPLINE_OK);
    const DataPtr rows(nd);
    // The second row lacks a. Its probabilities are at positions 3 to 5 of the result, and since
    // each is divided by the row's sum, one NaN member makes them all NaN.
    const double a[] = {0.2, NAN}, b[] = {0.7, 0.7}, c[] = {0.1, 0.1};
    ASSERT_EQ(spline_data_add_numbers(nd, "a", a, 2), SPLINE_OK);
    ASSERT_EQ(spline_data_add_numbers(nd, "b", b, 2), SPLINE_OK);
    ASSERT_EQ(spline_data_add_numbers(nd, "c", c, 2), SPLINE_OK);
    const std::vector<double> p = classes(m.get(), nd, nullptr, 3);
    EXPECT_FALSE(std::isnan(p[0]));
    for (std::size_t j = 3; j < 6; ++j) EXPECT_TRUE(std::isnan(p[j]));

    // The note on the row left out, as spline_predict_messages gives it.
    char* notes = nullptr;
    std::vector<double> q(6);
    ASSERT_EQ(spline_predict_classes_messages(m.get(), nd, nullptr, q.data(), 2, 3, &notes), SPLINE_OK);
    // The search text has no space after the colon, so it relies on the notes being compact JSON.
    EXPECT_NE(take(notes).find("\"kind\":\"missing\""), std::string::npos);

    // A report on data holding a class the model never saw names the row.
    const char* y[] = {"other", "low"};
    // The response is added only now: the predictions above needed just the predictors, whereas a
    // report on data compares against the true classes.
    ASSERT_EQ(spline_data_add_text(nd, "y", y, 2), SPLINE_OK);
    char* text = nullptr;
    EXPECT_EQ(spline_report(m.get(), nd, &text), SPLINE_E_DATA);
    EXPECT_NE(std::string(spline_last_error()).find("'other' is none of the classes high, low, mid"),
              std::string::npos)
        << spline_last_error();
}

TEST(Classes, CallsOfOneModelAndWrongArgumentsAreRefused) {
    const DataPtr d = three();
    const ModelPtr m = fit(d.get());
    std::vector<double> out(150 * 3);
    char* text = nullptr;
    // Without options spline_predict would have to give one probability per row, which several
    // classes do not have. Asking for the label, as the first test does, is accepted.
    EXPECT_EQ(spline_predict(m.get(), d.get(), nullptr, out.data(), 150), SPLINE_E_SETTINGS);
    // The model has 3 classes, and a buffer declared with 2 columns is refused rather than filled
    // in part.
    EXPECT_EQ(spline_predict_classes(m.get(), d.get(), nullptr, out.data(), 150, 2), SPLINE_E_ARGUMENT);
    EXPECT_EQ(spline_predict_classes(m.get(), d.get(), R"({"type": "label"})", out.data(), 150, 3),
              SPLINE_E_SETTINGS);
    EXPECT_EQ(spline_export(m.get(), nullptr, &text), SPLINE_E_ARGUMENT);
    EXPECT_NE(std::string(spline_last_error()).find("spline_model_class"), std::string::npos);
    EXPECT_EQ(spline_basis(m.get(), d.get(), nullptr, out.data(), 150, 3), SPLINE_E_ARGUMENT);
    EXPECT_EQ(spline_partial_dependence(m.get(), nullptr, R"({"variables": ["a"]})", &text), SPLINE_E_ARGUMENT);
    std::vector<double> se(150), lo(150), hi(150);
    EXPECT_EQ(spline_predict_interval(m.get(), d.get(), nullptr, out.data(), se.data(), lo.data(), hi.data(), 150),
              SPLINE_E_ARGUMENT);
    spline_model* c = nullptr;
    // Valid class indices are 0 to 2, so 3 is the first one past the end. The output pointer must
    // still be null afterwards.
    EXPECT_EQ(spline_model_class(m.get(), 3, &c), SPLINE_E_ARGUMENT);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(spline_model_class(nullptr, 0, &c), SPLINE_E_ARGUMENT);

    // Least squares: no classes; a family and several classes exclude each other.
    spline_model* ls = nullptr;
    ASSERT_EQ(spline_fit(d.get(), R"({"response": "a", "exclude": ["y"]})", &ls), SPLINE_OK);
    const ModelPtr plain(ls);
    // Starts at a value that is not the answer, so the 0 below must have been written by the call.
    std::size_t k = 9;
    ASSERT_EQ(spline_model_classes(plain.get(), &k), SPLINE_OK);
    EXPECT_EQ(k, 0u);
    // Zero columns agrees with the class count just read, yet the call is refused because the
    // model has no classes to predict.
    EXPECT_EQ(spline_predict_classes(plain.get(), d.get(), nullptr, out.data(), 150, 0), SPLINE_E_ARGUMENT);
    EXPECT_EQ(spline_model_class(plain.get(), 0, &c), SPLINE_E_ARGUMENT);
    spline_model* f = nullptr;
    EXPECT_NE(spline_fit(d.get(), R"({"response": "y", "logistic": 1, "family": "poisson"})", &f), SPLINE_OK);
    EXPECT_EQ(f, nullptr);

    // A class whose rows all weigh 0 has no model, of two classes or of several.
    for (const auto& names : {std::vector<std::string>{"low", "mid", "high"}, std::vector<std::string>{"no", "mid", "no"}}) {
        const DataPtr weighted = three(names, 150, true);
        EXPECT_EQ(spline_fit(weighted.get(), R"({"response": "y", "logistic": 1, "weights": "w"})", &f),
                  SPLINE_E_DATA);
        EXPECT_NE(std::string(spline_last_error())
                      .find("class mid has no row of positive weight: a logistic fit needs rows of every class"),
                  std::string::npos)
            << spline_last_error();
    }

    // More than 100 classes is no classification.
    std::vector<double> x(202), yv(202);
    for (std::size_t i = 0; i < 202; ++i) {
        x[i] = static_cast<double>(i);
        // Integer division gives the values 0, 0, 1, 1 up to 100, 100: 101 different ones, just
        // one over the limit.
        yv[i] = static_cast<double>(i / 2);
    }
    spline_data* wide = nullptr;
    ASSERT_EQ(spline_data_new(&wide), SPLINE_OK);
    const DataPtr wd(wide);
    ASSERT_EQ(spline_data_add_numbers(wide, "x", x.data(), 202), SPLINE_OK);
    ASSERT_EQ(spline_data_add_numbers(wide, "y", yv.data(), 202), SPLINE_OK);
    EXPECT_EQ(spline_fit(wide, R"({"response": "y", "logistic": 1})", &f), SPLINE_E_DATA);
    EXPECT_NE(std::string(spline_last_error()).find("needs a response of 2 to 100 values; it holds 101"),
              std::string::npos)
        << spline_last_error();
}

// The classes' fits run side by side on several threads: the same model and messages.
TEST(ClassesThreads, AnyCountGivesTheSameModel) {
    const DataPtr d = three();
    std::string first, said;
    // One thread is the serial case, 3 gives one per class, and 8 is more than there are classes
    // to fit.
    for (const char* threads : {"1", "2", "3", "8"}) {
        const std::string settings = std::string(R"({"response": "y", "logistic": 1, "threads": )") + threads + "}";
        const ModelPtr m = fit(d.get(), settings.c_str());
        char* text = nullptr;
        ASSERT_EQ(spline_model_write(m.get(), &text), SPLINE_OK);
        const std::string file = take(text);
        ASSERT_EQ(spline_model_messages(m.get(), &text), SPLINE_OK);
        const std::string messages = take(text);
        // The first pass, with one thread, becomes the reference for the others. Comparing the
        // written text means that neither the numbers nor the thread count may leave a trace in
        // the file.
        if (first.empty()) {
            first = file;
            said = messages;
        }
        EXPECT_EQ(file, first) << threads;
        EXPECT_EQ(messages, said) << threads;
    }
}

TEST(Classes, DamagedFilesAreRefused) {
    const DataPtr d = three();
    const ModelPtr m = fit(d.get());
    char* text = nullptr;
    ASSERT_EQ(spline_model_write(m.get(), &text), SPLINE_OK);
    const json good = json::parse(take(text));
    // Checks three things for a damaged file: the error code, that no model is handed out, and
    // that the message contains the given reason, so that a refusal on other grounds does not
    // pass.
    auto refused = [](const json& j, const char* why) {
        spline_model* b = nullptr;
        EXPECT_EQ(spline_model_read(j.dump().c_str(), &b), SPLINE_E_MODEL) << why;
        EXPECT_EQ(b, nullptr);
        EXPECT_NE(std::string(spline_last_error()).find(why), std::string::npos) << spline_last_error();
    };
    // Each case starts from a fresh copy of the good file, so it holds one fault only and the
    // message can be tied to it.
    json j = good;
    // Two models remain while response_labels still lists three classes.
    j["members"].erase(2);
    refused(j, "does not hold one model per class");
    j = good;
    j["version"] = 3;
    refused(j, "needs version 4");
    j = good;
    // The training response is stored as class indices, here 0 to 2, so 3 is the first value out
    // of range.
    j["training"]["y"][4] = 3;
    refused(j, "not the index of a class");
    j = good;
    // Three labels as before, but only two different ones, so the count alone would not reveal the
    // fault.
    j["response_labels"] = {"a", "b", "a"};
    refused(j, "3 to 100 different classes");
    j = good;
    // The damage is inside the second member, and the message must name its class, low, to show
    // which of the models is bad.
    j["members"][1]["imodel"][0] = 5;
    refused(j, "class low");
}

}  // namespace
