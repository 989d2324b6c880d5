/*
 * Tests how a model record becomes readable formulas, predictions, a JSON file and compilable C
 * code. Most tests take the small model returned by fixture(), change something in a copy and
 * compare a value or the text of an Error. Records pass through read_forms, whose Forms feed
 * formula, eval_linear, eval_cubic and export_c; Library::predict on the same model is the
 * reference that the evaluated forms and the compiled function must equal without tolerance. Form
 * 1 means the linear terms and form 2 the cubic ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "cexport.h"
#include "error.h"
#include "fixture.h"
#include "csv.h"
#include "fit.h"
#include "interval.h"
#include "model.h"
#include "numlib_version.h"

namespace cli {
using namespace spline;
namespace {

using test::fixture;

// Rows that meet every piece: below and above the knots, on a knot, inside and beyond
// the cubic's side knots, and a month (9) that was not among the training values.
std::vector<std::vector<double>> probe_rows() {
    // Columns come first, as the prediction functions take them: x[0] holds temp and x[1] month,
    // so ten temperatures and five months give two vectors of 50 values. 58.2f is a
    // single-precision constant widened to double, which puts that row exactly on the knot; a
    // double 58.2 would lie slightly beside it.
    std::vector<std::vector<double>> x(2);
    const double temps[] = {40, 58.2f, 60, 64.9, 65, 67.5, 70, 72, 75, 80};
    const double months[] = {5, 6, 7, 8, 9};
    for (double t : temps) {
        for (double mo : months) {
            x[0].push_back(t);
            x[1].push_back(mo);
        }
    }
    return x;
}

// An empty string stands for an accepted model, so a case that expects a message fails when
// read_forms lets the record through. Exceptions other than Error are not caught here.
std::string error_of(const Model& m) {
    try {
        read_forms(m, "m.json");
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

TEST(Record, TermsReadAsFormulasInColumnNames) {
    Model m = fixture();
    const Forms f = read_forms(m, "m.json");
    ASSERT_EQ(f.linear.size(), 2u);
    EXPECT_EQ(formula(m, f, f.linear[0]), "+2.31 * max(0, temp - 58.2) * [month in {6,7,8}]");
    EXPECT_EQ(formula(m, f, f.linear[1]), "-1.5 * max(0, 70 - temp)");
    ASSERT_EQ(f.cubic.size(), 2u);
    EXPECT_EQ(formula(m, f, f.cubic[0]), "-1.5 * cl(temp; 75, 70, 65)");
    EXPECT_EQ(formula(m, f, f.cubic[1]), "+3 * [month not in {6,7,8}]");
    EXPECT_FLOAT_EQ(f.charge, 2.5f);

    // Text categories print as their labels.
    m.predictors[1].labels = {"a", "b", "c", "d", "e", "f", "g", "h"};
    // Categories count from 1 and labels from index 0, so 6, 7 and 8 pick the sixth to eighth
    // labels f, g and h.
    EXPECT_EQ(formula(m, read_forms(m, "m.json"), read_forms(m, "m.json").linear[0]),
              "+2.31 * max(0, temp - 58.2) * [month in {f,g,h}]");
}

TEST(Record, HostEvaluationMatchesTheLibraryBitForBit) {
    const Model m = fixture();
    const Forms f = read_forms(m, "m.json");
    const Library lib;
    const auto x = probe_rows();
    EXPECT_EQ(eval_linear(f, x), lib.predict(m, x, 1));
    EXPECT_EQ(eval_cubic(f, x), lib.predict(m, x, 2));
    // Spot values: on the knot the hinge is 0; an unseen month is outside the subset.
    EXPECT_DOUBLE_EQ(eval_linear(f, {{58.2f}, {7}})[0], static_cast<float>(10 - 1.5 * (70 - 58.2f)));
    EXPECT_DOUBLE_EQ(eval_cubic(f, {{80}, {9}})[0], 15.0);
}

TEST(Record, MalformedRecordsAreRejected) {
    struct Case {
        const char* what;
        void (*edit)(Model&);
        const char* message;
    };
    // Each edit makes one change to a valid model, and the message is compared whole, so the table
    // also fixes which check speaks first. Indexes in the code count from 0 and those in the
    // messages from 1: raising imodel[7] is reported as header position 8. The lambdas capture
    // nothing, which lets them convert to the plain function pointer in Case.
    const Case cases[] = {
        {"short imodel", [](Model& m) { m.imodel.resize(10); },
         "m.json: bad model record: the integer part is shorter than its header"},
        {"wrong p", [](Model& m) { m.imodel[3] = 3; },
         "m.json: bad model record: the record is for 3 predictors, not 2"},
        {"moved table", [](Model& m) { m.imodel[7] += 1; },
         "m.json: bad model record: header position 8 is wrong"},
        {"short rmodel", [](Model& m) { m.rmodel.pop_back(); },
         "m.json: bad model record: the real part has the wrong length"},
        {"parent after row", [](Model& m) { m.rmodel[5 + 4] = 2; },
         "m.json: bad model record: parent of row 2"},
        {"variable 3", [](Model& m) { m.rmodel[2 + 10] = 3; },
         "m.json: bad model record: term 3 names no predictor"},
        {"subset beyond ctab", [](Model& m) { m.rmodel[2 + 5 + 1] = 12; },
         "m.json: bad model record: subset position of predictor 2"},
        {"unsorted categories", [](Model& m) { m.rmodel[50 + 5] = 9; },
         "m.json: bad model record: category list of predictor 2 is not sorted"},
        {"endless families", [](Model& m) { m.imodel[15 + 10] = 0; },
         "m.json: bad model record: the family table overruns"},
        {"cubic on a category", [](Model& m) { m.imodel[57] = 2; },
         "m.json: bad model record: a cubic factor names no ordinal predictor"},
        {"coefficient outside cub", [](Model& m) { m.imodel[15 + 7] = -40; },
         "m.json: bad model record: a position outside the cubic coefficients"},
        {"labels short of the categories", [](Model& m) { m.predictors[1].labels = {"a", "b"}; },
         "m.json: field 'predictors[1].labels' holds 2 labels, which do not cover the record's "
         "category 5 of month"},
        {"settings of another fit", [](Model& m) { m.settings.nk = 1000000000; },
         "m.json: bad model record: settings.nk 1000000000 and settings.mi 2 disagree with the "
         "record's nk 3 and mi 2"},
        {"categorical in the record only", [](Model& m) { m.predictors[1].role = Role::ordinal; },
         "m.json: field 'predictors[1].role' is ordinal but the record has month categorical"},
    };
    for (const Case& c : cases) {
        Model m = fixture();
        c.edit(m);
        EXPECT_EQ(error_of(m), c.message) << c.what;
    }
}

TEST(ModelFile, RoundTripKeepsEverything) {
    Model m = fixture();
    m.weights = "w";
    m.predictors[1].labels = {"jan", "feb"};
    m.settings.logistic = 2;
    m.settings.df = 2.5;
    // JSON has no number for infinity, so this value tests how the writer and the reader carry it
    // between them.
    m.rmodel[0] = -std::numeric_limits<double>::infinity();
    m.training = Training{{{1, 2}, {3, 4}}, {5, 6}, {1, 0.5}};
    const Model r = model_from_json(to_json(m), "m.json");
    // Equal text shows that nothing the writer puts out is lost in reading. A field the writer
    // itself dropped would be missing on both sides, which is why some values are compared
    // directly below.
    EXPECT_EQ(to_json(r), to_json(m));
    EXPECT_EQ(r.rmodel[0], -std::numeric_limits<double>::infinity());
    EXPECT_EQ(r.predictors[1].labels, m.predictors[1].labels);
    EXPECT_EQ(r.training->w, m.training->w);
}

TEST(ModelFile, UnreadableFilesNameWhereTheyFail) {
    auto error = [](const std::string& text) -> std::string {
        try {
            model_from_json(text, "m.json");
        } catch (const Error& e) {
            return e.what();
        }
        return "";
    };
    // The comma that breaks the syntax follows two spaces, the eight characters of the quoted key,
    // a colon and a blank: 2 + 8 + 1 + 1 = 12, so it stands in column 13, counted from 1.
    EXPECT_EQ(error("{\n  \"format\": ,\n}"),
              "m.json:2: column 13: the model file does not parse as JSON");
    EXPECT_EQ(error("[1, 2]"), "m.json: not a model file (no \"format\": \"zarn36-model\")");
    // Fields of the wrong type or that disagree with each other are named.
    Model u = fixture();
    // A response scale of 2 makes the writer emit units and version 2. With identity units the
    // file would be version 1 without them, and the cases that replace those texts would find
    // nothing.
    u.y_units = {0, 2};
    // Each case swaps one piece of the written text, so the patterns depend on the writer's exact
    // spacing: a blank follows the colon of a top-level key but not of a nested one. The search
    // takes the first match, which is why changing lx hits predictors[0].
    const struct {
        const char *from, *to, *message;
    } cases[] = {
        {"\"version\": 2", "\"version\": 9", "m.json: model file version 9 is not supported"},
        {"\"lx\":1", "\"lx\":\"x\"", "m.json: field 'predictors[0].lx' is not a number"},
        {"\"lx\":1", "\"lx\":-1", "m.json: field 'predictors[0].lx' does not match the role ordinal"},
        {"\"name\":\"month\"", "\"name\":\"temp\"", "m.json: field 'predictors[1].name' repeats 'temp'"},
        {"\"nk\":3", "\"nk\":3.5", "m.json: field 'settings.nk' is not a 32-bit integer"},
        {"\"response\": \"load\"", "\"response\": 7", "m.json: field 'response' is not a string"},
        {"\"rmodel\": [", "\"rmodel\": [true,", "m.json: field 'rmodel[0]' is not a number"},
        {"\"response\":[0.0,2.0]", "\"response\":[0.0,0.0]",
         "m.json: field 'units.response' needs a finite shift and a positive scale"},
        {"\"predictors\":[[0.0,1.0],[0.0,1.0]]", "\"predictors\":[[0.0,1.0]]",
         "m.json: field 'units.predictors' does not hold one pair per predictor"},
        {"\"predictors\":[[0.0,1.0],[0.0,1.0]]", "\"predictors\":[[0.0,1.0],[5.0,1.0]]",
         "m.json: field 'units.predictors[1]' is not [0, 1] for a categorical predictor"},
        {"\"units\": ", "\"unitz\": ", "m.json: field 'units' is missing"},
        {"\"version\": 2", "\"version\": 1", "m.json: field 'units' needs version 2"},
        {"\"lx\":1,", "\"lx\":1,\"missing\":60,", "m.json: field 'predictors[0].missing' needs version 3"},
    };
    for (const auto& c : cases) {
        std::string text = to_json(u);
        const auto at = text.find(c.from);
        // Stops at a pattern that is not in the file, since replace at npos would throw
        // std::out_of_range.
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, std::string(c.from).size(), c.to);
        EXPECT_EQ(error(text), c.message) << c.to;
    }
}

// Every file names the release that wrote it; readers take files without the field.
TEST(ModelFile, WriterFieldNamesTheRelease) {
    const std::string text = to_json(fixture());
    EXPECT_NE(text.find("\n\"writer\": \"numlibs " NUMLIB_VERSION "\",\n"), std::string::npos) << text.substr(0, 120);
    std::string old = text;
    // Removes the whole writer line: the count runs from the key's opening quote to the end of the
    // line, plus 1 for the newline. Writing the loaded model again must put the line back.
    old.erase(old.find("\"writer\""), old.find('\n', old.find("\"writer\"")) - old.find("\"writer\"") + 1);
    EXPECT_EQ(to_json(model_from_json(old, "m.json")), text);
}

TEST(Intervals, NormalQuantilesAndTheirRange) {
    const std::pair<double, double> cases[] = {{0.5, 0}, {0.975, 1.959963984540054}, {0.05, -1.6448536269514722},
                                               {1e-10, -6.361340902404056}};
    // The tolerance is absolute up to |z| = 1, so that the quantile 0 can be compared too, and
    // relative beyond: 1e-12 at p = 0.5 but about 6.4e-12 at p = 1e-10.
    for (const auto& [p, z] : cases) EXPECT_NEAR(normal_quantile(p), z, 1e-12 * std::max(1.0, std::fabs(z))) << p;
    // The quantile is infinite at 0 and 1. NaN makes both p <= 0 and p >= 1 false, so a range
    // check written that way alone would let it through.
    for (double bad : {0.0, 1.0, std::nan("")}) EXPECT_THROW(normal_quantile(bad), Error) << bad;
}

// A spread whose tables do not fit the forms, or whose record is damaged, is refused.
TEST(Intervals, DamagedSpreadIsRefused) {
    Model m = fixture();
    const Forms f = read_forms(m, "m.json");
    Spread sp;
    sp.rmodel = m.rmodel;
    sp.imodel = m.imodel;
    sp.cov_linear.assign((f.linear.size() + 1) * (f.linear.size() + 1), 0.0);
    sp.cov_cubic.assign((f.cubic.size() + 1) * (f.cubic.size() + 1), 0.0);
    m.spread = sp;
    m.settings.mi = 1;  // the fixture's record has mi 2; a spread model is additive
    const std::string text = to_json(m);
    EXPECT_NE(text.find("\"spread\": "), std::string::npos);
    // Back to the fixture's value, so the main record agrees with its settings again and the
    // refusal has to come from the spread.
    m.settings.mi = 2;
    EXPECT_THROW(read_forms(m, "m.json"), Error);  // the spread record's mi is not 1
    m.spread->imodel = fixture().imodel;
    m.spread->cov_linear.pop_back();
    EXPECT_THROW(read_forms(m, "m.json"), Error);
}

// Imputed values travel in version 3 and fill in the missing cells at prediction.
TEST(ModelFile, ImputedValuesRoundTripAndFillMissingCells) {
    Model m = fixture();
    m.predictors[0].missing = 60;
    const std::string text = to_json(m);
    EXPECT_NE(text.find("\"version\": 3"), std::string::npos);
    const Model r = model_from_json(text, "m.json");
    EXPECT_EQ(r.predictors[0].missing, 60);
    // The first data row has an empty temp cell. It becomes the model's 60, or NaN when the model
    // has no value to put there, as the check on the plain fixture shows.
    const Data d = table_data(parse_csv("temp,month\n,6\n60,6\n", "new.csv"));
    const auto x = predictor_columns(r, d);
    EXPECT_EQ(x[0], (std::vector<double>{60, 60}));
    EXPECT_TRUE(std::isnan(predictor_columns(fixture(), d)[0][0]));
    std::string bad = text;
    bad.replace(bad.find("\"missing\":60"), 13, "\"missing\":\"x\"");
    EXPECT_THROW(model_from_json(bad, "m.json"), Error);
}

// A file of the first version has no units: every pair is [0, 1] and the model predicts
// as before; a version-2 file keeps its units.
TEST(ModelFile, UnitsRoundTripAndVersionOneLoads) {
    Model m = fixture();
    m.y_units = {1000, 0.5};
    m.x_units = {{1.7e9, 1024}, {}};
    const Model r = model_from_json(to_json(m), "m.json");
    EXPECT_EQ(r.y_units.shift, 1000);
    EXPECT_EQ(r.y_units.scale, 0.5);
    EXPECT_EQ(r.x_units[0].shift, 1.7e9);
    EXPECT_EQ(r.x_units[0].scale, 1024);

    // A model in the user's units is written as version 1, without units.
    const std::string text = to_json(fixture());
    EXPECT_NE(text.find("\"version\": 1"), std::string::npos);
    EXPECT_EQ(text.find("\"units\""), std::string::npos);
    const Model old = model_from_json(text, "m.json");
    ASSERT_EQ(old.x_units.size(), 2u);
    EXPECT_TRUE(old.y_units.identity() && old.x_units[0].identity() && old.x_units[1].identity());
    const Library lib;
    EXPECT_EQ(lib.predict(old, probe_rows(), 1), lib.predict(fixture(), probe_rows(), 1));
}

TEST(Columns, LabelsMapAndUnseenLabelsBecomeZero) {
    Model m = fixture();
    m.predictors[1].labels = {"jun", "may"};
    // Columns are matched by name: their order differs from the model's and extra is ignored. With
    // jun and may as categories 1 and 2, the rows may, jun, dec become 2, 1, 0.
    const Data t = table_data(parse_csv("month,extra,temp\nmay,x,1\njun,y,2\ndec,z,3\n", "new.csv"));
    const auto x = predictor_columns(m, t);
    EXPECT_EQ(x[0], (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(x[1], (std::vector<double>{2, 1, 0}));

    auto error = [&](const std::string& text) -> std::string {
        try {
            predictor_columns(m, table_data(parse_csv(text, "new.csv")));
        } catch (const Error& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(error("month\nmay\n"), "new.csv: no column 'temp' (the model needs it)");
    EXPECT_EQ(error("temp,month\n1,may\nwarm,may\n"),
              "new.csv:3: column 1 (temp): 'warm' is not a finite number");
}

// The exported C function, compiled on its own, returns the library's values exactly, also
// for a model fitted in other units than the user's.
TEST(ExportC, CompiledFunctionReproducesPrediction) {
    Model scaled = fixture();
    scaled.y_units = {1e7, 0.25};
    scaled.x_units = {{-37.5, 0x1p-3}, {}};
    for (const Model& m : {fixture(), scaled}) {
        auto x = probe_rows();
        if (!m.x_units.empty()) {
            // Moves the rows into the scaled model's user units, shift + scale * fitted value: 40
            // becomes -37.5 + 5 = -32.5, which the model has to turn back into 40.
            for (double& v : x[0]) v = -37.5 + v / 8;
        }
        const Forms f = read_forms(m, "m.json");
        const Library lib;
        const std::string dir = testing::TempDir();
        for (int form : {1, 2}) {
            const std::string src = dir + "/model" + std::to_string(form) + ".c";
            const std::string exe = dir + "/model" + std::to_string(form);
            {
                // The inner block closes the stream, so the source is complete on disk before the
                // compiler opens it. The driver prints with %a, whose hexadecimal digits carry a
                // double without rounding; shortened decimal output could hide a difference or
                // invent one.
                std::ofstream o(src);
                o << "#include <stdio.h>\n" << export_c(m, f, form, "load model") << "\n"
                  << "int main(void) {\n    double t, mo;\n"
                  << "    while (scanf(\"%lf %lf\", &t, &mo) == 2) printf(\"%a\\n\", load_model(t, mo));\n"
                  << "    return 0;\n}\n";
            }
            // -ffp-contract=off keeps the compiler from fusing a multiplication and an addition,
            // which rounds once instead of twice and can change the last bits. -Werror turns a
            // warning about the generated code into a failure.
            const std::string cc = "cc -std=c99 -O2 -ffp-contract=off -Wall -Werror -o " + exe + " " + src;
            ASSERT_EQ(std::system(cc.c_str()), 0) << cc;
            const std::string in = dir + "/rows.txt";
            {
                std::ofstream o(in);
                for (std::size_t i = 0; i < x[0].size(); ++i) {
                    char buf[96];
                    std::snprintf(buf, sizeof buf, "%a %a\n", x[0][i], x[1][i]);
                    o << buf;
                }
            }
            FILE* p = popen((exe + " < " + in).c_str(), "r");
            ASSERT_NE(p, nullptr);
            std::vector<double> got;
            double v;
            while (std::fscanf(p, "%la", &v) == 1) got.push_back(v);
            pclose(p);
            EXPECT_EQ(got, lib.predict(m, x, form)) << "form " << form;
        }
    }
}

// Column names that are keywords, start with a digit or equal the body's own names
// still give a function that compiles.
TEST(ExportC, AnyColumnNamesCompile) {
    Model m = fixture();
    m.predictors[0].name = "x2";
    m.predictors[1].name = "double";
    const Forms f = read_forms(m, "m.json");
    const std::string dir = testing::TempDir();
    for (const char* fn : {"if", "x1", "9 lives"}) {
        for (int form : {1, 2}) {
            const std::string src = dir + "/names.c";
            // The temporary stream is destroyed at the end of this statement, which writes the
            // file out before the compiler runs.
            std::ofstream(src) << export_c(m, f, form, fn);
            const std::string cc = "cc -std=c99 -Wall -Werror -c -o " + dir + "/names.o " + src;
            EXPECT_EQ(std::system(cc.c_str()), 0) << fn << " form " << form;
        }
    }
    EXPECT_EQ(c_identifier("9 lives"), "v_9_lives");
}

// A complete row whose terms overflow single precision: its value is kept, counted and
// named, never passed off as a missing row.
TEST(Predict, RowsWhosePredictionIsNotFiniteAreReported) {
    const Library lib;
    const Model m = fixture();
    const Forms f = read_forms(m, "m.json");
    // 3.3e38 still fits single precision, whose limit is about 3.4e38, but 2.31 times it does not,
    // and month 6 switches that term on. So row 2 has all its inputs and yet overflows, while row
    // 3 has no temp.
    Data d;
    d.source = "new.csv";
    d.columns = {{"temp", Column::Kind::numbers, {60, 3.3e38, NAN}, {}},
                 {"month", Column::Kind::numbers, {6, 6, 6}, {}}};
    std::vector<Message> notes;
    std::vector<char> complete;
    const auto v = predict_rows(lib, m, f, d, 1, &notes, &complete);
    // The flags tell whether inputs are missing, not whether the result is finite: the overflowing
    // row is complete, and prediction_ok has to judge its value.
    EXPECT_EQ(complete, (std::vector<char>{1, 1, 0}));
    EXPECT_TRUE(prediction_ok(m, v[0]));
    EXPECT_FALSE(prediction_ok(m, v[1]));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].kind, "missing");
    EXPECT_EQ(notes[1].kind, "nonfinite");
    EXPECT_NE(notes[1].text.find("new.csv: 1 of 3 rows"), std::string::npos) << notes[1].text;
    EXPECT_NE(notes[1].text.find("(first row 2)"), std::string::npos) << notes[1].text;
}

TEST(Library, FailingCallsBecomeMessages) {
    const Library lib;
    Model m = fixture();
    m.imodel[4] = 4;  // nk no longer matches the layout
    try {
        // predict gets the damaged record directly, without read_forms, so the refusal has to come
        // from the prediction call itself. Reaching ADD_FAILURE means that nothing was thrown.
        lib.predict(m, probe_rows(), 1);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(),
                     "the prediction failed: the model record fails the library's checks");
    }
}

}  // namespace
}  // namespace cli
