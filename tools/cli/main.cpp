// spline: fit a CSV table with the spline library, read the model as formulas, predict
// new rows, export the model as C and draw each term group's effect.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <set>
#include <sstream>

#include <CLI/CLI.hpp>

#include "numlib_version.h"
#include "output.h"

#include "cexport.h"
#include "classes.h"
#include "csv.h"
#include "error.h"
#include "export.h"
#include "fit.h"
#include "glm.h"
#include "interval.h"
#include "model.h"
#include "plot.h"
#include "report.h"

#ifndef CLI_SAMPLE
// A relative path, found from the working directory, unless the build defines another.
#define CLI_SAMPLE "data/sample.csv"
#endif

namespace cli {

using namespace spline;

namespace {

// What the command line collects for a fit. run_fit merges the fields beside r: no_data is
// inverted into r.keep_data, and the two settings for missing values go into the table before it
// is converted.
struct FitOptions {
    std::string data, out = "model.json";
    FitRequest r;
    bool no_data = false;
    std::vector<std::string> na_values;
    bool no_default_na = false;
};

// The rows whose figures show prints: --data, else the copy in the model file.
const Training* training_of(const Model& m, const std::string& data, Training& holder) {
    // The result points into holder or into m, so both must outlive its use. It is null when no
    // data is named and the model holds no training rows. The count of rows left out is not passed
    // on.
    if (!data.empty()) {
        std::size_t left_out = 0;
        holder = data_rows(m, read_forms(m, data), table_data(read_csv(data)), left_out);
        return &holder;
    }
    return m.training && m.training->rows() > 0 ? &*m.training : nullptr;
}

std::string report(const Library& lib, const Model& m, const std::string& data) {
    if (data.empty()) return report_text(lib, m, nullptr);
    const Data d = table_data(read_csv(data));
    return report_text(lib, m, &d);
}

// The shipped sample: beside an installed program (PREFIX/share/numlibs), else in the source
// tree the program was built from.
std::string sample_path() {
    // The overloads taking an error code do not throw, so a failed lookup falls through to
    // CLI_SAMPLE. For /opt/x/bin/spline the first candidate is /opt/x/share/numlibs/sample.csv.
    std::error_code ec;
    const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    if (!ec) {
        const auto p = exe.parent_path().parent_path() / "share" / "numlibs" / "sample.csv";
        if (std::filesystem::is_regular_file(p, ec)) return p.string();
    }
    return CLI_SAMPLE;
}

// Messages go to standard error, which keeps them out of predictions or code written to standard
// output.
void print_messages(const std::vector<Message>& ms) {
    for (const Message& e : ms) std::cerr << e.level << ": " << e.text << "\n";
}

// The returned function holds references to lib, m and f, not copies. All three must outlive it,
// which is why the callers keep the forms in a named local and do not pass a temporary.
PredictFn predictor(const Library& lib, const Model& m, const Forms& f) {
    return [&lib, &m, &f](const std::vector<std::vector<double>>& x, int form) {
        return model_values(lib, m, f, x, form);
    };
}

// Maps anything but "linear" to 2, the cubic form. The options for the form accept just the two
// names, so no other text arrives from the command line.
int form_of(const std::string& s) { return s == "linear" ? 1 : 2; }

// Fits o's table into m; returns the note on rows left out for missing values (or "").
std::string run_fit(const FitOptions& o, Model& m, Progress& progress) {
    progress.stage("reading");
    Table t = read_csv(o.data);
    // The markers must be added before table_data, which moves t.missing into the data handed to
    // the fit.
    t.missing.add(o.na_values, !o.no_default_na);
    FitRequest r = o.r;
    r.keep_data = !o.no_data;
    progress.stage("fitting");
    FitResult fr = fit(table_data(std::move(t)), r);
    print_messages(fr.messages);
    m = std::move(fr.model);
    // Later error messages name the model by its source, so it is set to the file the model is
    // about to be written to.
    m.source = o.out;
    return fr.omitted;
}

// A CSV cell holding the text as it stands.
std::string csv_cell(const std::string& s) {
    // Quotes are also put around an empty text and around text with a space at either end, since
    // this program's own reader trims unquoted fields. Inner quotes are doubled: a"b becomes
    // "a""b". An empty label thus looks different from the bare empty cell of a row without a
    // prediction.
    const bool plain = s.find_first_of(",\"\r\n") == std::string::npos && !s.empty() && s.front() != ' ' &&
                       s.back() != ' ';
    if (plain) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// One class's model of a model of several classes (--class), else the model itself.
Model class_of(const Model& m, const std::string& label) {
    // A model that is not of several classes passes through as a copy, but naming a class for it
    // is an error, so that a mistaken --class is not silently ignored.
    if (!several(m)) {
        if (!label.empty()) throw Error(m.source + ": --class: the model is not one of several classes");
        return m;
    }
    // Collects the labels passed over during the search. When no label matches, the list is
    // complete and the message can offer every choice.
    std::string list;
    for (std::size_t k = 0; k < m.response_labels.size(); ++k) {
        if (m.response_labels[k] == label) return class_model(m, k);
        list += (k ? ", " : "") + m.response_labels[k];
    }
    throw Error(m.source + ": a model of several classes (" + list + "): " +
                (label.empty() ? "give one with --class" : "--class '" + label + "' is none of them"));
}

// Predictions of a model of several classes: each class's probability (or log-odds) and the
// most probable class, or the class alone; empty cells for a row missing a used predictor.
std::string class_predictions(const Library& lib, const Model& m, Table&& t, int form, bool label, bool link) {
    const std::vector<Forms> fs = class_forms(m);
    const std::size_t k = m.members.size();
    std::vector<Message> notes;
    const Data d = table_data(std::move(t));
    // Both p and eta are flat arrays with k values a row: class c of row i is at i * k + c. The
    // notes are taken from this call alone; the second call gets a null pointer, so the same
    // warnings are not printed twice.
    const std::vector<double> p = class_values(lib, m, fs, d, form, false, &notes);
    const std::vector<double> eta = link ? class_values(lib, m, fs, d, form, true, nullptr) : std::vector<double>{};
    print_messages(notes);
    // The label comes from the probabilities even when the log-odds are printed. Each entry is a
    // class index held as a double, or NaN for a row that gets an empty label.
    const std::vector<double> best = most_probable(p, k);
    std::string out;
    if (!label) {
        for (const std::string& l : m.response_labels) out += csv_cell(l) + ",";
    }
    out += "label\n";
    for (std::size_t i = 0; i < best.size(); ++i) {
        if (!label) {
            for (std::size_t c = 0; c < k; ++c) {
                const double v = link ? eta[i * k + c] : p[i * k + c];
                out += (std::isnan(v) ? std::string() : shortest(v)) + ",";
            }
        }
        out += (std::isnan(best[i]) ? std::string() : csv_cell(m.response_labels[static_cast<std::size_t>(best[i])])) +
               "\n";
    }
    return out;
}

// Predictions of the rows of a table; a row missing a predictor the model uses gets an
// empty cell, a complete row whose prediction is not a finite number the cell "nonfinite".
std::string predictions(const Library& lib, const Model& m, Table&& t, int form, bool label, bool link,
                        double level) {
    // Several classes take their own path before the forms are read as those of a single model. An
    // interval is refused there outright, so that a given level is not dropped without a word.
    if (several(m)) {
        if (level > 0) throw Error(m.source + ": --interval: a model of several classes has no prediction intervals");
        return class_predictions(lib, m, std::move(t), form, label, link);
    }
    const Forms f = read_forms(m, m.source);
    std::vector<Message> notes;
    std::vector<char> complete;
    Intervals iv;
    // A level of 0 means that no interval was asked for, and iv is then not passed. complete
    // receives one flag a row, which lets the loops below tell a missing predictor from a
    // prediction that is not usable.
    const auto fv = predict_rows(lib, m, f, table_data(std::move(t)), form, &notes, &complete, level,
                                 level > 0 ? &iv : nullptr);
    print_messages(notes);
    if (level > 0) {
        // The prediction, the standard error of the fitted mean and the interval, in full.
        std::string out = "prediction,se,lower,upper\n";
        for (std::size_t i = 0; i < fv.size(); ++i) {
            // Missing input is tested first, so such a row gets four empty cells and not the word
            // nonfinite. Each branch writes three commas to match the header.
            if (!complete[i]) {
                out += ",,,\n";
            } else if (!prediction_ok(m, fv[i])) {
                out += "nonfinite,nonfinite,nonfinite,nonfinite\n";
            } else {
                out += shortest(fv[i]) + "," + shortest(iv.se[i]) + "," + shortest(iv.lower[i]) + "," +
                       shortest(iv.upper[i]) + "\n";
            }
        }
        return out;
    }
    const bool logit = m.settings.logistic > 0;
    const bool family = !m.family.empty();
    // The header fixes the number of cells a row: two for log-odds with probability, otherwise
    // one. The branches for missing and nonfinite rows below must write the same number.
    std::string out = !logit ? (family && link ? "link\n" : "prediction\n")
                      : label ? "label\n"
                              : "log_odds,probability\n";
    // Two numbers printed with %.9g take at most 16 characters each, so the buffer has room to
    // spare.
    char buf[80];
    for (std::size_t i = 0; i < fv.size(); ++i) {
        const double v = fv[i];
        // Only usable rows are handled here. Incomplete and nonfinite rows of a family's model
        // fall through to the tests below, which they share with the other models.
        if (family && complete[i] && prediction_ok(m, v)) {
            // A family's mean (or its link) computed in double: in full.
            out += shortest(link ? v : mean_of(family_of(m.family), v)) + "\n";
            continue;
        }
        if (!complete[i]) {
            // The lone comma stands for two empty cells, log-odds and probability.
            out += logit && !label ? ",\n" : "\n";
            continue;
        }
        if (!prediction_ok(m, v)) {
            // Neither a number nor a missing value: the warning above tells why.
            out += logit && !label ? "nonfinite,nonfinite\n" : "nonfinite\n";
            continue;
        }
        if (!logit && !m.y_units.identity()) {
            // Moved to the user's units in double: the shortest text that restores it.
            std::snprintf(buf, sizeof buf, "%s\n", shortest(v).c_str());
        } else if (!logit) {
            // Nine significant digits are enough to restore any single-precision number.
            std::snprintf(buf, sizeof buf, "%.9g\n", v);
        } else if (label) {
            // A probability of exactly 0.5 counts as class 1. Without stored labels the class is
            // printed as 0 or 1; with them, entry 0 or 1 of response_labels is used.
            const int c = logistic(v) >= 0.5 ? 1 : 0;
            const std::string l = m.response_labels.empty() ? std::to_string(c) : m.response_labels[c];
            out += l + "\n";
            continue;
        } else {
            std::snprintf(buf, sizeof buf, "%.9g,%.9g\n", v, logistic(v));
        }
        out += buf;
    }
    return out;
}

}  // namespace

// Options are declared first and bound to local variables, then parsed, then the thread count is
// settled, and last the chosen subcommand runs. Errors in the arguments and errors in the work
// both end in a message on standard error and exit code 1.
int main(int argc, char** argv) {
    CLI::App app{"Fit adaptive regression splines to CSV tables, report, predict, export, plot"};
    // Exactly one subcommand is taken, so the chain of tests on the subcommands further down runs
    // one branch.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("spline ") + NUMLIB_VERSION);
    // 0 stands for "not given" until the environment and the number of cores have been consulted
    // after parsing.
    int threads = 0;
    app.add_option("--threads", threads,
                   "threads of the library's fit (default: $ZARN36_THREADS, else all cores)");

    FitOptions fo;
    // Binds the options of a fit to fo, so their defaults are the values fo starts with, and
    // capture_default_str puts those into the help text. The argument data decides whether the
    // table is an argument of the subcommand and whether the response must be named. List options
    // split at commas: "a,b" names two columns.
    auto add_fit_options = [&](CLI::App* c, bool data) {
        if (data) c->add_option("DATA", fo.data, "CSV file with a header row")->required();
        c->add_option("-r,--response", fo.r.response, "response column")->required(data);
        c->add_option("-w,--weights", fo.r.weights, "weights column (default: all 1)");
        c->add_option("--exclude", fo.r.exclude, "columns left out")->delimiter(',');
        c->add_option("--categorical", fo.r.categorical, "categorical columns (text or numbers)")
            ->delimiter(',');
        c->add_option("--additive", fo.r.additive, "columns that enter only additively")
            ->delimiter(',');
        c->add_option("--linear", fo.r.linear, "columns that enter only linearly (no knots)")
            ->delimiter(',');
        // The help describes the default in words because the starting value is not simply used.
        // Whether the option was typed is asked separately after parsing.
        c->add_option("--nk", fo.r.s.nk,
                      "maximum number of basis functions (default: chosen from 21, 61, 201 by "
                      "cross-validation; with --selection gcv max(21, 2p + 1)); a given nk caps the choice");
        c->add_option("--selection", fo.r.selection,
                      "auto: sample reuse (--nxv 5) and nk chosen by cross-validation, GCV alone "
                      "below 50 rows; gcv: the given nk and df under GCV alone")
            ->check(CLI::IsMember({"auto", "gcv"}))
            ->capture_default_str();
        c->add_option("--mi", fo.r.s.mi, "maximum interaction order")->capture_default_str();
        c->add_option("--df", fo.r.s.df, "charge per knot")->capture_default_str();
        c->add_option("--speed", fo.r.s.speed, "speed level 1 (exhaustive) .. 5")
            ->capture_default_str();
        c->add_option("--logistic", fo.r.s.logistic,
                      "0 least squares, 1 logistic (likelihood), 2 logistic (least squares)")
            ->capture_default_str();
        c->add_option("--family", fo.r.family,
                      "refit the chosen basis under a likelihood: poisson (counts), gamma "
                      "(positive values), binomial (proportions; --weights the trials)")
            ->check(CLI::IsMember({"poisson", "gamma", "binomial"}));
        c->add_flag("--intervals", fo.r.intervals,
                    "keep what prediction intervals need: a model of the spread of out-of-fold "
                    "residuals and the least-squares covariance (least-squares fits)");
        c->add_option("--nxv", fo.r.s.nxv,
                      "sample reuse: k > 0 k-fold cross-validation, k < 0 test set of every "
                      "|k|-th row, 0 none")
            ->capture_default_str();
        c->add_option("--seed", fo.r.s.seed, "seed of the sample reuse")->capture_default_str();
        c->add_option("--fv", fo.r.s.fv, "penalty for a new variable")->capture_default_str();
        c->add_option("--ic", fo.r.s.ic, "ordinal/categorical interaction rule")
            ->capture_default_str();
        c->add_option("--ms", fo.r.s.ms, "minimum span between knots (0: from the data)")
            ->capture_default_str();
        c->add_option("-o,--out", fo.out, "model file to write")->capture_default_str();
        c->add_option("--na", fo.r.na,
                      "rows with a missing value in a used column: omit (say so), fail, or "
                      "impute the predictors (median; a category of its own)")
            ->check(CLI::IsMember({"omit", "fail", "impute"}))
            ->capture_default_str();
        c->add_option("--na-values", fo.na_values,
                      "further markers of a missing value (the empty cell and NA, NaN, null, "
                      "N/A, #N/A, None, ... always count unless --no-default-na)")
            ->delimiter(',');
        c->add_flag("--no-default-na", fo.no_default_na,
                    "only the empty cell and the --na-values markers are missing");
        c->add_flag("--no-data", fo.no_data,
                    "do not keep the training data in the model file (show and plot then "
                    "need --data)");
    };

    CLI::App* fit = app.add_subcommand("fit", "fit a model and print its report");
    add_fit_options(fit, true);

    // Shared by several subcommands, which works because one run parses a single subcommand. The
    // meaning of out differs: a file for predict and export, a directory for plot. An empty type
    // or class label means that the option was not given.
    std::string model, data, form = "linear", out, lang, name = "model", type;
    std::vector<std::string> na_values;
    bool no_default_na = false;
    CLI::App* predict = app.add_subcommand("predict", "predict the rows of a CSV file");
    predict->add_option("MODEL", model, "model file")->required();
    predict->add_option("DATA", data, "CSV file holding the model's predictor columns")
        ->required();
    predict->add_option("--form", form, "linear or cubic")
        ->check(CLI::IsMember({"linear", "cubic"}))
        ->capture_default_str();
    predict->add_option("-o,--out", out, "CSV file to write (default: standard output)");
    // 0 means no interval. The range check accepts both of its ends, so --interval 0 acts as if
    // the option were absent.
    double level = 0;
    predict->add_option("--interval", level,
                        "also the standard error of the fitted mean and a prediction interval at "
                        "this level, e.g. 0.95 (models fitted with --intervals)")
        ->check(CLI::Range(0.0, 1.0));
    // The parser checks just the word. Whether it suits the model is known after loading and is
    // tested in the predict branch.
    predict->add_option("--type", type,
                        "logistic models: probability (log-odds and probability) or label; "
                        "several classes: probability (each class's and the label), link (each "
                        "class model's log-odds and the label) or label; "
                        "models of a --family: response (the mean) or link")
        ->check(CLI::IsMember({"probability", "label", "response", "link"}));
    predict->add_option("--na-values", na_values,
                        "further markers of a missing value (as for fit)")
        ->delimiter(',');
    predict->add_flag("--no-default-na", no_default_na,
                      "only the empty cell and the --na-values markers are missing");

    CLI::App* showc = app.add_subcommand("show", "print the report of a model");
    showc->add_option("MODEL", model, "model file")->required();
    showc->add_option("--data", data, "training data (default: the copy in the model file)");

    CLI::App* exp = app.add_subcommand("export", "write the model as code: a C or Python function, an SQL expression");
    exp->add_option("MODEL", model, "model file")->required();
    exp->add_option("--lang", lang, "language of the code: c, sql or python")
        ->check(CLI::IsMember({"c", "sql", "python"}))
        ->required();
    exp->add_option("--form", form, "linear or cubic")
        ->check(CLI::IsMember({"linear", "cubic"}))
        ->capture_default_str();
    exp->add_option("--name", name, "name of the function")->capture_default_str();
    std::string class_label;
    exp->add_option("--class", class_label, "a model of several classes: the class whose model is written");
    exp->add_option("--type", type, "models of a --family: response (the mean) or link")
        ->check(CLI::IsMember({"response", "link"}));
    exp->add_option("-o,--out", out, "file to write (default: standard output)");

    CLI::App* plot = app.add_subcommand("plot", "draw the model's effects as SVG files");
    plot->add_option("MODEL", model, "model file")->required();
    plot->add_option("--out", out, "directory for the SVG files")->required();
    plot->add_option("--data", data, "data rows (default: the training copy in the model file)");
    PlotOptions po;
    plot->add_flag("--contributions", po.contributions,
                   "draw each group's own terms instead of partial dependence");
    plot->add_option("--rows", po.rows, "rows averaged over, evenly spaced (0: all)")
        ->capture_default_str();
    plot->add_option("--class", class_label, "a model of several classes: the class whose model is drawn");

    std::string demo_dir = "demo-out";
    CLI::App* demo = app.add_subcommand("demo", "fit the shipped sample, show it, plot it");
    demo->add_option("--out", demo_dir, "directory for the model and the plots")
        ->capture_default_str();

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);  // --help, --version
    } catch (const CLI::ParseError& e) {
        std::cerr << "error: " << e.what() << " (see spline --help)\n";
        return 1;
    }
    if (threads < 0) {
        std::cerr << "error: --threads: " << threads << " is below 0\n";
        return 1;
    }
    // All cores unless told otherwise, here or by $ZARN36_THREADS.
    if (threads == 0) {
        const char* e = std::getenv("ZARN36_THREADS");
        // An unset variable leaves 0, which the next step replaces by the number of cores. A set
        // one counts as at least 1: "4" gives 4, while "0" or text that is no number gives 1.
        threads = e ? std::max(1, std::atoi(e)) : 0;
    }
    // hardware_concurrency may return 0 when the number is unknown; one thread is used then.
    if (threads == 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    fo.r.threads = threads;
    // The value alone cannot show whether the user typed it or it is the default, so the parser is
    // asked. The fit request carries both answers along with the values.
    fo.r.nk_given = fit->count("--nk") > 0;
    fo.r.nxv_given = fit->count("--nxv") > 0;

    try {
        const Library lib(threads);
        Progress progress;
        if (*fit) {
            Model m;
            const std::string omitted = run_fit(fo, m, progress);
            progress.stage("writing the model");
            // The model is saved before its report is made, so the result of a long fit is already
            // on disk if the report throws.
            save_model(m, fo.out);
            progress.stage("report");
            const std::string text = fit_report(lib, m, omitted);
            progress.done();
            write_output("", text + "\nmodel written to " + fo.out + "\n");
        } else if (*predict) {
            const Model m = load_model(model, false);
            Table t = read_csv(data);
            t.missing.add(na_values, !no_default_na);
            // "link" fits a model with a family or one of several classes, "response" just one
            // with a family. The other words pass this test for any model.
            if ((type == "link" && m.family.empty() && !several(m)) || (type == "response" && m.family.empty())) {
                throw Error("--type " + type + " needs a model fitted with a --family");
            }
            const std::string text =
                predictions(lib, m, std::move(t), form_of(form), type == "label", type == "link", level);
            write_output(out, text);
        } else if (*showc) {
            progress.stage("report");
            write_output("", report(lib, load_model(model), data));
        } else if (*exp) {
            // For a model of several classes this needs --class and continues with that class's
            // model alone, so the code below deals with a single model.
            const Model m = class_of(load_model(model), class_label);
            if (!type.empty() && m.family.empty()) {
                throw Error("--type " + type + " needs a model fitted with a --family");
            }
            const Forms f = read_forms(m, model);
            const bool link = type == "link";
            write_output(out, lang == "c"     ? export_c(m, f, form_of(form), name, link)
                              : lang == "sql" ? export_sql(m, f, form_of(form), link)
                                              : export_python(m, f, form_of(form), name, link));
        } else if (*plot) {
            const Model m = class_of(load_model(model), class_label);
            // t may point into holder or into m, so both are declared here, where they live until
            // the plots are written.
            Training holder;
            const Training* t = training_of(m, data, holder);
            if (!t) throw Error(model + ": no training data in the model file: give --data");
            progress.stage("plots");
            std::string list;
            po.threads = threads;
            // Named because the predictor made in the loop header keeps a reference to it while
            // write_plots runs.
            const Forms forms = read_forms(m, model);
            for (const std::string& f : write_plots(m, forms, *t, predictor(lib, m, forms), out, po, std::cerr)) {
                list += f + "\n";
            }
            write_output("", list);
        } else if (*demo) {
            // The directory has to exist before the model is saved into it. Directories that
            // already exist are no error.
            std::filesystem::create_directories(demo_dir);
            FitOptions d;
            d.data = sample_path();
            d.r.response = "load";
            d.r.categorical = {"month", "site"};
            d.r.s.nk = 21;
            // Set by hand because no option was parsed for this fit; it marks nk as chosen, as a
            // typed --nk would.
            d.r.nk_given = true;
            d.r.s.mi = 2;
            d.r.threads = threads;
            d.out = demo_dir + "/model.json";
            // Shows the command that corresponds to the settings above. It is plain text, so a
            // change to the response, the categorical columns, nk or mi has to be made here too.
            std::string text = "spline fit " + d.data +
                               " --response load --categorical month,site --nk 21 --mi 2 -o " +
                               d.out + "\n\n";
            Model m;
            run_fit(d, m, progress);
            save_model(m, d.out);
            text += report(lib, m, "");
            text += "\nplots:\n";
            progress.stage("plots");
            const Forms forms = read_forms(m, d.out);
            // The training copy is read straight from the model: d leaves no_data false, so
            // run_fit asks for the data to be kept. Apart from the threads the plot options stay
            // at their defaults.
            for (const std::string& f : write_plots(m, forms, *m.training, predictor(lib, m, forms), demo_dir,
                                                    {.threads = threads}, std::cerr)) {
                text += "  " + f + "\n";
            }
            progress.done();
            write_output("", text);
        }
    } catch (const Error& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    } catch (const std::bad_alloc&) {
        std::cerr << "error: could not obtain working memory\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace cli

// The program's entry point has to be in the global namespace, so it hands over to the function in
// cli and returns its exit code.
int main(int argc, char** argv) { return cli::main(argc, argv); }
