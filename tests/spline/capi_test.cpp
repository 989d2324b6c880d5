// The host core's C API as a host meets it: linked to libspline, through spline.h only.
#include "spline.h"

#include "handles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef SPLINE_SAMPLE
// Relative to the working directory, so the tests must start where data/ lies unless the build
// defines the path.
#define SPLINE_SAMPLE "data/sample.csv"
#endif

namespace {

// The shipped sample as text columns, as a CSV host hands it over.
DataPtr sample() {
    // The first line gives the column names. Later lines are split at plain commas, with no
    // handling of quotes, and turned from rows into columns because the API takes one column at a
    // time.
    std::ifstream in(SPLINE_SAMPLE);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> names;
    std::stringstream h(line);
    for (std::string f; std::getline(h, f, ',');) names.push_back(f);
    std::vector<std::vector<std::string>> cols(names.size());
    while (std::getline(in, line)) {
        std::stringstream r(line);
        std::size_t j = 0;
        // The field is read before the column bound is tested, so fields beyond the header's are
        // dropped rather than written past the end of cols.
        for (std::string f; std::getline(r, f, ',') && j < cols.size(); ++j) cols[j].push_back(f);
    }
    spline_data* d = nullptr;
    EXPECT_EQ(spline_data_new(&d), SPLINE_OK);
    for (std::size_t j = 0; j < names.size(); ++j) {
        // The cells point into the strings of cols, which must stay unchanged until the call below
        // returns.
        std::vector<const char*> cells;
        for (const auto& c : cols[j]) cells.push_back(c.c_str());
        EXPECT_EQ(spline_data_add_text(d, names[j].c_str(), cells.data(), cells.size()), SPLINE_OK);
    }
    return DataPtr(d);
}

// The plain GCV fit of the README's sample: its report is the one the tests know.
const char* kSettings =
    R"({"response": "load", "categorical": ["month", "site"], "nk": 21, "mi": 2, "selection": "gcv"})";

// Hands the raw model to its owner. A failed fit is recorded with the library's text and the test
// goes on, since ASSERT returns without a value and fits only void functions.
ModelPtr fit_sample(const spline_data* d, const char* settings = kSettings) {
    spline_model* m = nullptr;
    EXPECT_EQ(spline_fit(d, settings, &m), SPLINE_OK) << spline_last_error();
    return ModelPtr(m);
}

// Follows one fitted model through report, prediction, file text, summary, info and C code. The
// figures looked for in the texts are fixed, so a change in the fitting arithmetic or in number
// formatting shows here.
TEST(CapiFit, ReportPredictionsAndFileRoundTrip) {
    const DataPtr d = sample();
    const ModelPtr m = fit_sample(d.get());
    char* text = nullptr;
    ASSERT_EQ(spline_report(m.get(), nullptr, &text), SPLINE_OK);
    const std::string report = take(text);
    // The match includes the line end, so 38.8578 has to be the whole constant, not the start of a
    // longer number.
    EXPECT_NE(report.find("Piecewise-linear form\n  38.8578\n"), std::string::npos) << report;
    EXPECT_NE(report.find("R^2 linear form 0.9780, cubic form 0.9739"), std::string::npos);

    std::size_t n = 0;
    ASSERT_EQ(spline_data_rows(d.get(), &n), SPLINE_OK);
    std::vector<double> lin(n), cub(n);
    ASSERT_EQ(spline_predict(m.get(), d.get(), R"({"form": "linear"})", lin.data(), n), SPLINE_OK);
    ASSERT_EQ(spline_predict(m.get(), d.get(), R"({"form": "cubic"})", cub.data(), n), SPLINE_OK);
    // Guards against a form option that is accepted and then ignored.
    EXPECT_NE(lin, cub);

    // Written, read back and written again: the same text and the same predictions.
    char* json = nullptr;
    ASSERT_EQ(spline_model_write(m.get(), &json), SPLINE_OK);
    const std::string file = take(json);
    spline_model* back = nullptr;
    ASSERT_EQ(spline_model_read(file.c_str(), &back), SPLINE_OK);
    const ModelPtr b(back);
    ASSERT_EQ(spline_model_write(b.get(), &json), SPLINE_OK);
    EXPECT_EQ(take(json), file);
    std::vector<double> again(n);
    // NULL options select the linear form, so the result is compared with lin, and exactly:
    // reading the text back must restore numbers that predict the same.
    ASSERT_EQ(spline_predict(b.get(), d.get(), nullptr, again.data(), n), SPLINE_OK);
    EXPECT_EQ(again, lin);

    // The summary holds the report's figures; the basis times the coefficients is the model.
    ASSERT_EQ(spline_summary(m.get(), nullptr, &json), SPLINE_OK);
    const std::string summary = take(json);
    EXPECT_NE(summary.find("\"rows\":400"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"importance\""), std::string::npos);
    ASSERT_EQ(spline_model_info(m.get(), &json), SPLINE_OK);
    const std::string info = take(json);
    EXPECT_NE(info.find("\"formula\":\"+0.610475 * max(0, 63.2 - temp)\""), std::string::npos) << info;
    ASSERT_EQ(spline_export_c(m.get(), &json), SPLINE_OK);
    EXPECT_NE(take(json).find("double model("), std::string::npos);
}

// Rebuilds predictions as the constant plus coefficients times basis values, which ties together
// the basis matrix, the info text and the linear predictions. The basis has no column for the
// constant, so nine terms need nine columns.
TEST(CapiFit, BasisRowsWeightedByCoefficientsGiveThePrediction) {
    const DataPtr d = sample();
    const ModelPtr m = fit_sample(d.get());
    std::size_t n = 0;
    spline_data_rows(d.get(), &n);
    // Terms of the sample's linear form: the report lists nine.
    const std::size_t k = 9;
    // Stored row by row: the value of term t for data row i is at i * k + t.
    std::vector<double> basis(n * k), lin(n);
    ASSERT_EQ(spline_basis(m.get(), d.get(), nullptr, basis.data(), n, k), SPLINE_OK) << spline_last_error();
    ASSERT_EQ(spline_predict(m.get(), d.get(), nullptr, lin.data(), n), SPLINE_OK);
    char* json = nullptr;
    ASSERT_EQ(spline_model_info(m.get(), &json), SPLINE_OK);
    const std::string info = take(json);
    // The linear form's constant and coefficients in the order of its terms, from the info
    // text (its keys in sorted order: the linear form comes after the cubic one).
    const std::size_t linear = info.find("\"linear\":{");
    ASSERT_NE(linear, std::string::npos);
    // The offsets 11 here and 14 below are the lengths of the quoted keys with their colons, so
    // stod starts at the number and stops at the first character that cannot belong to it.
    const double c0 = std::stod(info.substr(info.find("\"constant\":", linear) + 11));
    std::vector<double> coef;
    // Searching from the linear key passes over the cubic form's coefficients, which stand earlier
    // in the text.
    for (std::size_t at = info.find("\"coefficient\":", linear); at != std::string::npos && coef.size() < k;
         at = info.find("\"coefficient\":", at + 1)) {
        coef.push_back(std::stod(info.substr(at + 14)));
    }
    ASSERT_EQ(coef.size(), k);
    for (std::size_t i = 0; i < n; i += 37) {
        double s = c0;
        for (std::size_t t = 0; t < k; ++t) s += coef[t] * basis[i * k + t];
        // The coefficients went through text and may have lost digits, so the match is asked for
        // within a ten-thousandth of the prediction.
        EXPECT_NEAR(s, lin[i], 1e-4 * std::fabs(lin[i])) << i;
    }
    // The buffer has room for k columns only, so a wrong width has to be refused before anything
    // is written.
    EXPECT_EQ(spline_basis(m.get(), d.get(), nullptr, basis.data(), n, k + 1), SPLINE_E_ARGUMENT);
}

// A family model's code gives its mean, or with "type": "link" its linear predictor; a model
// without a family has one export, whichever type is asked.
TEST(CapiExport, FamilyModelGivesItsMeanOrItsLink) {
    const DataPtr d = sample();
    const ModelPtr m = fit_sample(
        d.get(), R"({"response": "load", "categorical": ["month", "site"], "mi": 2, "selection": "gcv", "family": "gamma"})");
    // The text in has must occur in the exported code and the one in lacks must not. The searches
    // are case-sensitive, which tells the EXP( of SQL from the exp( of C.
    struct Case {
        const char* options;
        const char* has;
        const char* lacks;
    };
    // Each language is asked for both quantities. Leaving out the type means the mean, as the
    // first and fifth cases show. Some cases add the cubic form, so type and form must work
    // together.
    const Case cases[] = {
        {R"({"lang": "c"})", "return exp(eta);", "return eta;"},
        {R"({"lang": "c", "form": "cubic", "type": "link"})", "return eta;", "exp("},
        {R"({"lang": "sql", "type": "response"})", "ELSE EXP(", "the log of the mean"},
        {R"({"lang": "sql", "type": "link"})", "the log of the mean", "EXP("},
        {R"({"lang": "python", "form": "cubic"})", "return math.exp(total)", "return total\n"},
        {R"({"lang": "python", "type": "link"})", "return total\n", "math"},
    };
    for (const Case& c : cases) {
        char* text = nullptr;
        ASSERT_EQ(spline_export(m.get(), c.options, &text), SPLINE_OK) << c.options << ": " << spline_last_error();
        const std::string code = take(text);
        EXPECT_NE(code.find(c.has), std::string::npos) << c.options << "\n" << code;
        EXPECT_EQ(code.find(c.lacks), std::string::npos) << c.options << "\n" << code;
    }
    // Starts as NULL so that the check after the refused call shows that nothing was handed out.
    char* text = nullptr;
    EXPECT_EQ(spline_export(m.get(), R"({"type": "mean"})", &text), SPLINE_E_SETTINGS);
    EXPECT_EQ(text, nullptr);
    EXPECT_NE(std::string(spline_last_error()).find("'type' is 'mean', not one of link, response"), std::string::npos)
        << spline_last_error();

    const ModelPtr ls = fit_sample(d.get());
    for (const char* lang : {"c", "sql", "python"}) {
        const std::string plain = std::string(R"({"lang": ")") + lang + R"("})";
        const std::string link = std::string(R"({"lang": ")") + lang + R"(", "type": "link"})";
        ASSERT_EQ(spline_export(ls.get(), plain.c_str(), &text), SPLINE_OK);
        const std::string want = take(text);
        ASSERT_EQ(spline_export(ls.get(), link.c_str(), &text), SPLINE_OK);
        EXPECT_EQ(take(text), want) << lang;
    }
}

// Every function with NULL in place of a handle or a pointer: a code and a text, no crash.
TEST(CapiErrors, NullArgumentsGiveACodeAndAText) {
    const DataPtr d = sample();
    const ModelPtr m = fit_sample(d.get());
    // Shared as outputs by the calls below, which must all fail, so both still have to be NULL at
    // the end.
    spline_model* mo = nullptr;
    char* text = nullptr;
    // A single element although some calls announce 400 rows: the bad argument must be found
    // before the first write.
    double out[1];
    const char* cell = "1";
    // The calls run while this list is built, one after another from the top, and just their codes
    // are kept. In the predict length entry no required argument is NULL: it offers room for one
    // value when the data have 400 rows.
    const std::vector<std::pair<const char*, int>> calls = {
        {"data_new", spline_data_new(nullptr)},
        {"add_numbers", spline_data_add_numbers(nullptr, "a", out, 1)},
        {"add_numbers name", spline_data_add_numbers(d.get(), nullptr, out, 1)},
        {"add_numbers values", spline_data_add_numbers(d.get(), "a", nullptr, 1)},
        {"add_labels", spline_data_add_labels(d.get(), "a", nullptr, 1)},
        {"add_text", spline_data_add_text(nullptr, "a", &cell, 1)},
        {"set_source", spline_data_set_source(nullptr, "f.csv", nullptr, 0)},
        {"na_values", spline_data_set_na_values(d.get(), nullptr, 2)},
        {"rows", spline_data_rows(d.get(), nullptr)},
        {"fit data", spline_fit(nullptr, kSettings, &mo)},
        {"fit out", spline_fit(d.get(), kSettings, nullptr)},
        {"load", spline_model_load(nullptr, &mo)},
        {"read", spline_model_read(nullptr, &mo)},
        {"save", spline_model_save(nullptr, "x.json")},
        {"save path", spline_model_save(m.get(), nullptr)},
        {"write", spline_model_write(nullptr, &text)},
        {"write out", spline_model_write(m.get(), nullptr)},
        {"info", spline_model_info(nullptr, &text)},
        {"messages", spline_model_messages(m.get(), nullptr)},
        {"predict model", spline_predict(nullptr, d.get(), nullptr, out, 400)},
        {"predict data", spline_predict(m.get(), nullptr, nullptr, out, 400)},
        {"predict out", spline_predict(m.get(), d.get(), nullptr, nullptr, 400)},
        {"predict length", spline_predict(m.get(), d.get(), nullptr, out, 1)},
        {"basis", spline_basis(nullptr, d.get(), nullptr, out, 400, 9)},
        {"report", spline_report(nullptr, nullptr, &text)},
        {"report out", spline_report(m.get(), nullptr, nullptr)},
        {"summary", spline_summary(nullptr, nullptr, &text)},
        {"pdep", spline_partial_dependence(nullptr, nullptr, "{}", &text)},
        {"export", spline_export(nullptr, nullptr, &text)},
        {"export_c out", spline_export_c(m.get(), nullptr)},
        {"strip", spline_model_strip(nullptr, &mo)},
        {"with_data", spline_model_with_data(m.get(), nullptr, &mo)},
    };
    for (const auto& [what, rc] : calls) EXPECT_EQ(rc, SPLINE_E_ARGUMENT) << what;
    EXPECT_STRNE(spline_last_error(), "");
    EXPECT_EQ(mo, nullptr);
    EXPECT_EQ(text, nullptr);
    // Freeing NULL gives no code to check: the test passes by getting through these calls.
    spline_data_free(nullptr);
    spline_model_free(nullptr);
    spline_free(nullptr);
}

TEST(CapiErrors, SettingsAndOptionsAreCheckedByKey) {
    const DataPtr d = sample();
    struct Case {
        const char* settings;
        const char* message;
    };
    // Brackets 100000 deep could exhaust the stack of a parser that recurses for each level. They
    // must be turned down like the shallow array.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Pairs a settings text with words its message must contain. 1e300 is whole but outside the
    // range of nk, so the range has to be checked before a conversion to int. 1e39 is finite as a
    // double but above the largest float, about 3.4e38. NaN is no JSON literal, so that case
    // already fails in the parser.
    const Case cases[] = {
        {"{\"response\": \"load\", \"nk\": 21,}", "settings: not JSON"},
        {"[1, 2]", "settings: not a JSON object"},
        {"{\"nk\": 21}", "settings: 'response' is missing"},
        {"{\"response\": \"load\", \"nkk\": 21}", "settings: 'nkk' is not a known key"},
        {"{\"response\": \"load\", \"nk\": \"21\"}", "settings: 'nk' is not a number"},
        {"{\"response\": \"load\", \"nk\": 21.5}", "settings: 'nk' is not a whole number"},
        {"{\"response\": \"load\", \"nk\": 1e300}", "settings: 'nk' must lie in 1..1000"},
        {"{\"response\": \"load\", \"mi\": 0}", "settings: 'mi' must lie in 1..1000"},
        {"{\"response\": \"load\", \"df\": 1e39}", "settings: 'df' is not finite in single precision"},
        {"{\"response\": \"load\", \"df\": NaN}", "settings: not JSON"},
        {"{\"response\": \"load\", \"categorical\": \"month\"}", "settings: 'categorical' is not an array"},
        {"{\"response\": \"load\", \"na\": \"drop\"}", "settings: 'na' is 'drop', not one of fail, impute, omit"},
        {"{\"response\": \"load\", \"keep_data\": 1}", "settings: 'keep_data' is not true or false"},
        {"{\"response\": 7}", "settings: 'response' is not a string"},
        {"{\"response\": \"nope\"}", "no response column 'nope'"},
        {deep.c_str(), "settings: not a JSON object"},
    };
    for (const Case& c : cases) {
        spline_model* m = nullptr;
        const int rc = spline_fit(d.get(), c.settings, &m);
        // The list mixes malformed settings with a column the data lack, so any failure code will
        // do and the message tells the cases apart.
        EXPECT_NE(rc, SPLINE_OK) << c.settings;
        EXPECT_EQ(m, nullptr);
        EXPECT_NE(std::string(spline_last_error()).find(c.message), std::string::npos)
            << spline_last_error() << " for " << std::string(c.settings).substr(0, 60);
    }

    const ModelPtr m = fit_sample(d.get());
    std::vector<double> out(400);
    // Predict options are checked in the same way: a value not accepted for form or for type, an
    // unknown key and a text that is not JSON all give the settings code.
    for (const char* o : {"{\"form\": \"quadratic\"}", "{\"type\": \"label\"}", "{\"colour\": 1}", "nope"}) {
        EXPECT_EQ(spline_predict(m.get(), d.get(), o, out.data(), out.size()), SPLINE_E_SETTINGS) << o;
    }
}

// Offers empty, cut and altered texts to the reader. A refused text must give the model code,
// leave the output NULL and set a message, while a path that cannot be opened gives the I/O code
// instead.
TEST(CapiErrors, DamagedAndForeignModelFilesAreRefused) {
    const DataPtr d = sample();
    const ModelPtr m = fit_sample(d.get());
    char* json = nullptr;
    ASSERT_EQ(spline_model_write(m.get(), &json), SPLINE_OK);
    const std::string good = take(json);
    // Works on a copy and changes the first occurrence. The patterns have a space after the colon,
    // as the written file does and the info text does not. A missing pattern is reported, and then
    // replace throws out_of_range.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        const auto at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return s.replace(at, from.size(), to);
    };
    // The last three cases insert an element at the front of an array, so its length changes along
    // with the size or type of a value.
    const std::string cases[] = {
        "",
        "{}",
        good.substr(0, good.size() / 2),
        replaced("\"version\": 1", "\"version\": 3"),
        replaced("\"imodel\": [", "\"imodel\": [1e9, "),
        replaced("\"rmodel\": [", "\"rmodel\": [\"x\", "),
        replaced("\"predictors\": [", "\"predictors\": [7, "),
    };
    for (const std::string& c : cases) {
        spline_model* back = nullptr;
        EXPECT_EQ(spline_model_read(c.c_str(), &back), SPLINE_E_MODEL) << c.substr(0, 80);
        EXPECT_EQ(back, nullptr);
        EXPECT_STRNE(spline_last_error(), "");
    }
    spline_model* none = nullptr;
    EXPECT_EQ(spline_model_load("/nonexistent/model.json", &none), SPLINE_E_IO);
    EXPECT_EQ(spline_model_save(m.get(), "/nonexistent/dir/model.json"), SPLINE_E_IO);
}

// Names and lengths are checked when a column is added, but infinity is accepted there and refused
// by the fit.
TEST(CapiErrors, DataThatDoesNotFit) {
    spline_data* raw = nullptr;
    ASSERT_EQ(spline_data_new(&raw), SPLINE_OK);
    const DataPtr d(raw);
    const double x[] = {1, 2, 3}, y[] = {1, 4, 9, 16};
    ASSERT_EQ(spline_data_add_numbers(d.get(), "x", x, 3), SPLINE_OK);
    EXPECT_EQ(spline_data_add_numbers(d.get(), "x", x, 3), SPLINE_E_DATA);  // repeated name
    EXPECT_EQ(spline_data_add_numbers(d.get(), "y", y, 4), SPLINE_E_DATA);  // other length
    EXPECT_NE(std::string(spline_last_error()).find("has 4 rows"), std::string::npos);
    const double yinf[] = {1, INFINITY, 3};
    // Succeeds although a column y was refused above, which shows that a refused column does not
    // keep its name taken.
    ASSERT_EQ(spline_data_add_numbers(d.get(), "y", yinf, 3), SPLINE_OK);
    spline_model* m = nullptr;
    EXPECT_EQ(spline_fit(d.get(), "{\"response\": \"y\"}", &m), SPLINE_E_DATA);
    // Rows are counted from 1, so element 1 of yinf is reported as row 2.
    EXPECT_NE(std::string(spline_last_error()).find("row 2: column 'y': 'inf' is not a finite number"),
              std::string::npos)
        << spline_last_error();
    const char* words[] = {"a", "b", nullptr};
    ASSERT_EQ(spline_data_add_labels(d.get(), "w", words, 3), SPLINE_OK);
    EXPECT_EQ(spline_fit(d.get(), "{\"response\": \"w\"}", &m), SPLINE_E_DATA);
}

// The settings a message suggests are spelled as the host's user writes them.
TEST(CapiFit, MessagesSpellSettingsInTheHostsTerms) {
    spline_data* raw = nullptr;
    ASSERT_EQ(spline_data_new(&raw), SPLINE_OK);
    const DataPtr d(raw);
    std::vector<double> x(60), y(60);
    std::vector<const char*> g(60);
    for (std::size_t i = 0; i < 60; ++i) {
        // Makes x missing in 15 of the 60 rows, those with i = 0, 4 and so on up to 56, so that
        // the fit has rows to leave out and the report a note about them.
        x[i] = i % 4 == 0 ? NAN : static_cast<double>(i);
        y[i] = static_cast<double>(i % 7);
        g[i] = i % 2 ? "a" : "b";
    }
    ASSERT_EQ(spline_data_add_numbers(d.get(), "x", x.data(), 60), SPLINE_OK);
    ASSERT_EQ(spline_data_add_numbers(d.get(), "y", y.data(), 60), SPLINE_OK);
    ASSERT_EQ(spline_data_add_labels(d.get(), "g", g.data(), 60), SPLINE_OK);
    const struct {
        const char* host;
        const char* impute;  // the note on rows left out
        const char* labels;  // the hint for a predictor of labels not given as categorical
    } cases[] = {
        {"cli", "--na impute keeps them", "(--categorical g)"},
        {"python", "na='impute' keeps them", "(categorical=['g'])"},
        {"r", "na.action = \"impute\" keeps them", "(categorical = \"g\")"},
        {"c", "\"na\": \"impute\" keeps them", "(\"categorical\": [\"g\"])"},
    };
    for (const auto& c : cases) {
        // Begins with a comma and closes the object, so it completes a settings text left open
        // after its last value.
        const std::string host = std::string(",\"host\": \"") + c.host + "\"}";
        spline_model* m = nullptr;
        // Declares g as categorical so that the fit succeeds and its note can be read. The second
        // fit below omits this to provoke the error with the hint.
        ASSERT_EQ(spline_fit(d.get(), ("{\"response\": \"y\", \"categorical\": [\"g\"]" + host).c_str(), &m),
                  SPLINE_OK);
        // Owns the model for this round, because m is used again as the output of the failing fit.
        const ModelPtr fit(m);
        char* text = nullptr;
        ASSERT_EQ(spline_report(m, nullptr, &text), SPLINE_OK);  // it ends with the note
        const std::string notes = take(text);
        EXPECT_NE(notes.find(c.impute), std::string::npos) << c.host << ": " << notes;
        EXPECT_EQ(spline_fit(d.get(), ("{\"response\": \"y\"" + host).c_str(), &m), SPLINE_E_DATA);
        EXPECT_NE(std::string(spline_last_error()).find(c.labels), std::string::npos)
            << c.host << ": " << spline_last_error();
    }
}

// Handles of their own on 8 threads, and one model shared by all: the serial results.
TEST(CapiConcurrent, EightThreadsGiveTheSerialResults) {
    // The results of one calling thread come first and serve as the measure for the others.
    const DataPtr d = sample();
    const ModelPtr shared = fit_sample(d.get());
    char* json = nullptr;
    ASSERT_EQ(spline_model_write(shared.get(), &json), SPLINE_OK);
    const std::string want = take(json);
    std::vector<double> want_p(400);
    ASSERT_EQ(spline_predict(shared.get(), d.get(), nullptr, want_p.data(), 400), SPLINE_OK);

    // One int per thread, so the threads write separate objects; the packed bits of vector<bool>
    // would make these writes race. A thread that gives up early leaves its 0.
    std::vector<int> ok(8, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < 8; ++t) {
        pool.emplace_back([&, t] {
            const DataPtr own = sample();
            spline_model* m = nullptr;
            // The thread counts run 1, 2, 3, 1, 2, 3, 1, 2, yet the written model must equal the
            // one fitted without that setting, so neither the count nor the timing may reach the
            // file.
            const std::string settings =
                R"({"response": "load", "categorical": ["month", "site"], "nk": 21, "mi": 2, "selection": "gcv", "threads": )" +
                std::to_string(t % 3 + 1) + "}";
            if (spline_fit(own.get(), settings.c_str(), &m) != SPLINE_OK) return;
            const ModelPtr mine(m);
            char* text = nullptr;
            if (spline_model_write(mine.get(), &text) != SPLINE_OK) return;
            std::vector<double> p(400);
            // The model is shared and the data are the thread's own, so several threads may
            // predict from one handle at the same time with no lock around the call.
            if (spline_predict(shared.get(), own.get(), nullptr, p.data(), 400) != SPLINE_OK) return;
            char* report = nullptr;
            if (spline_report(shared.get(), nullptr, &report) != SPLINE_OK) return;
            take(report);
            // Judges the thread's own fit by its file text and the shared model by its
            // predictions, both exactly.
            ok[t] = take(text) == want && p == want_p;
        });
    }
    // Joining comes before the check so that the writes to ok are complete and visible, and
    // because destroying a thread still joinable ends the program.
    for (auto& th : pool) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_TRUE(ok[t]) << t;
}

}  // namespace
