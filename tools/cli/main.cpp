// spline: fit a CSV table with the spline library, read the model as formulas, predict
// new rows, export the model as C and draw each term group's effect.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include <CLI/CLI.hpp>

#include "output.h"

#include "cexport.h"
#include "csv.h"
#include "error.h"
#include "host.h"
#include "model.h"
#include "plot.h"
#include "report.h"

#ifndef CLI_SAMPLE
#define CLI_SAMPLE "data/sample.csv"
#endif

namespace cli {

namespace {

struct FitOptions {
    std::string data, response, weights, out = "model.json";
    std::vector<std::string> exclude, categorical, additive, linear;
    Settings s;
    bool no_data = false;
    std::string na = "omit";
    std::vector<std::string> na_values;
    bool na_values_given = false;
};

// Rows a fit left out for missing values, and the columns that held them.
struct Omitted {
    std::size_t rows = 0, total = 0;
    std::vector<std::pair<std::string, std::size_t>> columns;

    std::string text() const {
        std::string s = std::to_string(rows) + " of " + std::to_string(total) +
                        " rows left out for missing values (";
        for (std::size_t k = 0; k < columns.size(); ++k) {
            s += (k ? ", " : "") + columns[k].first + " " + std::to_string(columns[k].second);
        }
        return s + ")";
    }
};

// The response of a logistic fit as 0/1: it must hold exactly two values. Numbers other
// than 0 and 1, and text, are mapped in sorted order and the map kept in labels.
std::vector<double> binary_response(const Table& t, int col, const std::vector<std::size_t>& rows,
                                    std::vector<std::string>& labels) {
    bool numeric = true;
    for (std::size_t i : rows) numeric = numeric && parse_number(t.rows[i][col]).has_value();
    std::vector<std::string> seen;
    if (numeric) {
        std::set<double> v;
        for (std::size_t i : rows) v.insert(*parse_number(t.rows[i][col]));
        for (double d : v) seen.push_back(shortest(d));
        if (v == std::set<double>{0.0, 1.0}) {
            std::vector<double> y;
            for (std::size_t i : rows) y.push_back(*parse_number(t.rows[i][col]));
            return y;
        }
    } else {
        std::set<std::string> v;
        for (std::size_t i : rows) v.insert(trim(t.rows[i][col]));
        seen.assign(v.begin(), v.end());
    }
    if (seen.size() != 2) {
        std::string list;
        for (std::size_t k = 0; k < seen.size() && k < 5; ++k) list += (k ? ", " : "") + seen[k];
        if (seen.size() > 5) list += ", ...";
        throw Error(t.path + ": column '" + t.names[col] +
                    "': a logistic fit needs a response of two values; it holds " +
                    std::to_string(seen.size()) + " (" + list + ")");
    }
    labels = seen;
    std::vector<double> y;
    for (std::size_t i : rows) {
        const std::string cell = trim(t.rows[i][col]);
        y.push_back(numeric ? (*parse_number(cell) == *parse_number(labels[1]) ? 1.0 : 0.0)
                            : (cell == labels[1] ? 1.0 : 0.0));
    }
    return y;
}

// Builds the model's predictors and training rows from the table, leaving out rows with a
// missing value in a column the fit uses.
Training training_rows(const Table& t, Model& m, const FitOptions& o, Omitted& om) {
    const int ycol = t.column(o.response);
    if (ycol < 0) throw Error(t.path + ": no response column '" + o.response + "'");
    int wcol = -1;
    if (!o.weights.empty()) {
        wcol = t.column(o.weights);
        if (wcol < 0) throw Error(t.path + ": no weights column '" + o.weights + "'");
        if (wcol == ycol) throw Error("the weights column is the response column");
    }
    auto names = [&](const std::vector<std::string>& list, const char* option) {
        std::set<std::string> out;
        for (const std::string& n : list) {
            const int c = t.column(n);
            if (c < 0) throw Error(t.path + ": " + option + ": no column '" + n + "'");
            if (c == ycol || c == wcol) {
                throw Error(std::string(option) + ": '" + n + "' is the response or weights");
            }
            out.insert(n);
        }
        return out;
    };
    const auto excl = names(o.exclude, "--exclude");
    const auto cat = names(o.categorical, "--categorical");
    const auto add = names(o.additive, "--additive");
    const auto lin = names(o.linear, "--linear");

    m.response = o.response;
    m.weights = o.weights;
    std::vector<int> cols;  // the predictors' columns
    for (int j = 0; j < static_cast<int>(t.names.size()); ++j) {
        const std::string& name = t.names[j];
        if (j == ycol || j == wcol || excl.count(name)) continue;
        Predictor p;
        p.name = name;
        p.role = cat.count(name) ? Role::categorical : Role::ordinal;
        const int mag = lin.count(name) ? 3 : add.count(name) ? 2 : 1;
        p.lx = p.role == Role::categorical ? -mag : mag;
        m.predictors.push_back(p);
        cols.push_back(j);
    }
    if (m.predictors.empty()) throw Error(t.path + ": no predictor columns are left");

    std::vector<int> used = cols;
    used.insert(used.begin(), ycol);
    if (wcol >= 0) used.insert(used.begin() + 1, wcol);
    std::vector<std::size_t> count(used.size(), 0), rows;
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        bool keep = true;
        for (std::size_t k = 0; k < used.size(); ++k) {
            if (!t.is_missing(i, used[k])) continue;
            if (o.na == "fail") throw Error(t.where(i, used[k]) + ": a missing value (--na fail)");
            ++count[k];
            keep = false;
        }
        if (keep) rows.push_back(i);
    }
    om.total = t.rows.size();
    om.rows = t.rows.size() - rows.size();
    for (std::size_t k = 0; k < used.size(); ++k) {
        if (count[k]) om.columns.emplace_back(t.names[used[k]], count[k]);
    }
    if (rows.empty()) throw Error(t.path + ": every row has a missing value: " + om.text());

    Training tr;
    for (std::size_t q = 0; q < cols.size(); ++q) {
        Predictor& p = m.predictors[q];
        const int j = cols[q];
        std::vector<double> col;
        bool numeric = true;
        if (p.role == Role::categorical) {
            for (std::size_t i : rows) numeric = numeric && parse_number(t.rows[i][j]).has_value();
        }
        if (numeric) {
            for (std::size_t i : rows) col.push_back(t.single(i, j));
        } else {
            // Text categories: numbered 1.. in sorted order of the labels.
            std::set<std::string> labels;
            for (std::size_t i : rows) labels.insert(t.rows[i][j]);
            p.labels.assign(labels.begin(), labels.end());
            for (std::size_t i : rows) {
                const auto it = std::lower_bound(p.labels.begin(), p.labels.end(), t.rows[i][j]);
                col.push_back(static_cast<double>(it - p.labels.begin() + 1));
            }
        }
        tr.x.push_back(std::move(col));
    }
    if (m.settings.logistic > 0) {
        tr.y = binary_response(t, ycol, rows, m.response_labels);
    } else {
        for (std::size_t i : rows) tr.y.push_back(t.single(i, ycol));
    }
    for (std::size_t i : rows) {
        tr.w.push_back(wcol < 0 ? 1.0 : t.single(i, wcol));
        if (tr.w.back() < 0) throw Error(t.where(i, wcol) + ": a weight may not be negative");
    }
    return tr;
}

// The response of a row of a logistic model's data as 0/1, through its label map.
double binary_value(const Model& m, const Table& t, std::size_t i, int col) {
    const std::string cell = trim(t.rows[i][col]);
    if (m.response_labels.empty()) {
        const double v = t.number(i, col);
        if (v != 0 && v != 1) throw Error(t.where(i, col) + ": '" + cell + "' is not 0 or 1");
        return v;
    }
    for (int k = 0; k < 2; ++k) {
        const auto a = parse_number(cell), b = parse_number(m.response_labels[k]);
        if (cell == m.response_labels[k] || (a && b && *a == *b)) return k;
    }
    throw Error(t.where(i, col) + ": '" + cell + "' is neither " + m.response_labels[0] +
                " nor " + m.response_labels[1]);
}

// Training rows of a data file for the figures of a stored model: rows missing the
// response, the weight or a used predictor are left out.
Training data_rows(const Model& m, const Forms& f, const Table& t, std::size_t& omitted) {
    Training d;
    const auto x = predictor_columns(m, t);
    const int ycol = t.column(m.response);
    if (ycol < 0) throw Error(t.path + ": no response column '" + m.response + "'");
    const int wcol = m.weights.empty() ? -1 : t.column(m.weights);
    if (!m.weights.empty() && wcol < 0) {
        throw Error(t.path + ": no weights column '" + m.weights + "'");
    }
    const std::vector<int> vars = used_vars(f);
    d.x.assign(x.size(), {});
    omitted = 0;
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        bool keep = !t.is_missing(i, ycol) && (wcol < 0 || !t.is_missing(i, wcol));
        for (int v : vars) keep = keep && !std::isnan(x[v - 1][i]);
        if (!keep) {
            ++omitted;
            continue;
        }
        for (std::size_t j = 0; j < x.size(); ++j) d.x[j].push_back(std::isnan(x[j][i]) ? 0.0 : x[j][i]);
        d.y.push_back(m.settings.logistic > 0 ? binary_value(m, t, i, ycol) : t.single(i, ycol));
        d.w.push_back(wcol < 0 ? 1.0 : t.single(i, wcol));
    }
    if (d.y.empty()) throw Error(t.path + ": every row has a missing value");
    return d;
}

// The rows whose figures show prints: --data, else the copy in the model file.
const Training* training_of(const Model& m, const std::string& data, Training& holder,
                            std::size_t* omitted = nullptr) {
    if (!data.empty()) {
        std::size_t left_out = 0;
        holder = data_rows(m, read_forms(m, data), read_csv(data), left_out);
        if (omitted) *omitted = left_out;
        return &holder;
    }
    return m.training && m.training->rows() > 0 ? &*m.training : nullptr;
}

std::string report(const Library& lib, const Model& m, const std::string& what,
                   const std::string& data) {
    const Forms f = read_forms(m, what);
    Training holder;
    std::size_t omitted = 0;
    const Training* t = training_of(m, data, holder, &omitted);
    std::ostringstream out;
    if (!t) {
        print_report(out, m, f, nullptr);
        return out.str();
    }
    Figures fig = figures(m, f, *t, lib.predict(m, t->x, 1), lib.predict(m, t->x, 2));
    fig.source = data;
    fig.omitted = omitted;
    print_report(out, m, f, &fig);
    return out.str();
}

PredictFn predictor(const Library& lib, const Model& m) {
    return [&lib, &m](const std::vector<std::vector<double>>& x, int form) { return lib.predict(m, x, form); };
}

// The plots share their predictions among as many threads as the library may use.
int plot_threads() {
    const char* e = std::getenv("ZARN36_THREADS");
    return e ? std::max(1, std::atoi(e)) : 1;
}

int form_of(const std::string& s) { return s == "linear" ? 1 : 2; }

// The largest nk the host's model reader accepts.
constexpr int kMaxNk = 100000;

// Fits o's table into m; returns the note on rows left out for missing values (or "").
std::string run_fit(const Library& lib, const FitOptions& o, bool nk_given, Model& m,
                    Progress& progress) {
    progress.stage("reading");
    Table t = read_csv(o.data);
    if (o.na_values_given) t.missing.markers = o.na_values;
    m.settings = o.s;
    Omitted om;
    Training tr = training_rows(t, m, o, om);
    if (!nk_given) {
        const long long p = static_cast<long long>(m.predictors.size());
        m.settings.nk = static_cast<int>(std::min<long long>(std::max(21LL, 2 * p + 1), kMaxNk));
    }
    if (om.rows > 0) std::cerr << "note: " << t.path << ": " << om.text() << "\n";
    progress.stage("fitting");
    lib.fit(m, tr);
    for (const std::string& w : precision_warnings(m, tr)) std::cerr << "warning: " << w << "\n";
    if (m.status == 1 || m.status == 8) std::cerr << "warning: " << status_text(m.status) << "\n";
    const Forms f = read_forms(m, o.out);
    for (const std::string& w : fit_notes(m, f, tr)) std::cerr << "warning: " << w << "\n";
    if (!o.no_data) m.training = std::move(tr);
    return om.rows > 0 ? om.text() : "";
}

// Predictions of the rows of a table; a row missing a predictor the model uses gets an
// empty cell.
std::string predictions(const Library& lib, const Model& m, const std::string& what, Table& t,
                        int form, bool label) {
    const Forms f = read_forms(m, what);
    std::vector<std::string> notes;
    auto x = predictor_columns(m, t, &notes);
    for (const std::string& n : notes) std::cerr << "warning: " << n << "\n";
    const std::vector<int> vars = used_vars(f);
    std::vector<char> keep(t.rows.size(), 1);
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        for (int v : vars) keep[i] = keep[i] && !std::isnan(x[v - 1][i]);
        dropped += keep[i] ? 0 : 1;
    }
    std::vector<std::vector<double>> rows(x.size());
    for (std::size_t j = 0; j < x.size(); ++j) {
        for (std::size_t i = 0; i < t.rows.size(); ++i) {
            // A missing value of a predictor no term uses changes nothing.
            if (keep[i]) rows[j].push_back(std::isnan(x[j][i]) ? 0.0 : x[j][i]);
        }
    }
    const auto fv = lib.predict(m, rows, form);
    if (dropped > 0) {
        std::cerr << "note: " << t.path << ": " << dropped << " of " << t.rows.size()
                  << " rows miss a predictor the model uses; their predictions are empty\n";
    }
    const bool logit = m.settings.logistic > 0;
    std::string out = !logit ? "prediction\n" : label ? "label\n" : "log_odds,probability\n";
    char buf[80];
    std::size_t k = 0;
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        if (!keep[i]) {
            out += logit && !label ? ",\n" : "\n";
            continue;
        }
        const double v = fv[k++];
        if (!logit && !m.y_units.identity()) {
            // Moved to the user's units in double: the shortest text that restores it.
            std::snprintf(buf, sizeof buf, "%s\n", shortest(v).c_str());
        } else if (!logit) {
            std::snprintf(buf, sizeof buf, "%.9g\n", v);
        } else if (label) {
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

int main(int argc, char** argv) {
    CLI::App app{"Fit adaptive regression splines to CSV tables, report, predict, export, plot"};
    app.require_subcommand(1);
    std::string libpath;
    app.add_option("--lib", libpath, "the spline library (default: $ZARN36_LIB, else "
                                     "libzarn36.so next to this program)");
    int threads = 0;
    app.add_option("--threads", threads,
                   "threads of the library's fit (default: $ZARN36_THREADS, else all cores)");

    FitOptions fo;
    auto add_fit_options = [&](CLI::App* c, bool data) {
        if (data) c->add_option("DATA", fo.data, "CSV file with a header row")->required();
        c->add_option("-r,--response", fo.response, "response column")->required(data);
        c->add_option("-w,--weights", fo.weights, "weights column (default: all 1)");
        c->add_option("--exclude", fo.exclude, "columns left out")->delimiter(',');
        c->add_option("--categorical", fo.categorical, "categorical columns (text or numbers)")
            ->delimiter(',');
        c->add_option("--additive", fo.additive, "columns that enter only additively")
            ->delimiter(',');
        c->add_option("--linear", fo.linear, "columns that enter only linearly (no knots)")
            ->delimiter(',');
        c->add_option("--nk", fo.s.nk,
                      "maximum number of basis functions (default: max(21, 2p + 1))");
        c->add_option("--mi", fo.s.mi, "maximum interaction order")->capture_default_str();
        c->add_option("--df", fo.s.df, "charge per knot")->capture_default_str();
        c->add_option("--speed", fo.s.speed, "speed level 1 (exhaustive) .. 5")
            ->capture_default_str();
        c->add_option("--logistic", fo.s.logistic,
                      "0 least squares, 1 logistic (likelihood), 2 logistic (least squares)")
            ->capture_default_str();
        c->add_option("--nxv", fo.s.nxv,
                      "sample reuse: k > 0 k-fold cross-validation, k < 0 test set of every "
                      "|k|-th row, 0 none")
            ->capture_default_str();
        c->add_option("--seed", fo.s.seed, "seed of the sample reuse")->capture_default_str();
        c->add_option("--fv", fo.s.fv, "penalty for a new variable")->capture_default_str();
        c->add_option("--ic", fo.s.ic, "ordinal/categorical interaction rule")
            ->capture_default_str();
        c->add_option("--ms", fo.s.ms, "minimum span between knots (0: from the data)")
            ->capture_default_str();
        c->add_option("-o,--out", fo.out, "model file to write")->capture_default_str();
        c->add_option("--na", fo.na,
                      "rows with a missing value in a used column: omit (say so) or fail")
            ->check(CLI::IsMember({"omit", "fail"}))
            ->capture_default_str();
        c->add_option("--na-values", fo.na_values,
                      "markers of a missing value besides the empty cell (default NA,NaN,null)")
            ->delimiter(',');
        c->add_flag("--no-data", fo.no_data,
                    "do not keep the training data in the model file (show and plot then "
                    "need --data)");
    };

    CLI::App* fit = app.add_subcommand("fit", "fit a model and print its report");
    add_fit_options(fit, true);

    std::string model, data, form = "linear", out, lang, name = "model", type = "probability";
    std::vector<std::string> na_values;
    CLI::App* predict = app.add_subcommand("predict", "predict the rows of a CSV file");
    predict->add_option("MODEL", model, "model file")->required();
    predict->add_option("DATA", data, "CSV file holding the model's predictor columns")
        ->required();
    predict->add_option("--form", form, "linear or cubic")
        ->check(CLI::IsMember({"linear", "cubic"}))
        ->capture_default_str();
    predict->add_option("-o,--out", out, "CSV file to write (default: standard output)");
    predict->add_option("--type", type,
                        "logistic models: probability (log-odds and probability) or label")
        ->check(CLI::IsMember({"probability", "label"}))
        ->capture_default_str();
    predict->add_option("--na-values", na_values,
                        "markers of a missing value besides the empty cell (default NA,NaN,null)")
        ->delimiter(',');

    CLI::App* showc = app.add_subcommand("show", "print the report of a model");
    showc->add_option("MODEL", model, "model file")->required();
    showc->add_option("--data", data, "training data (default: the copy in the model file)");

    CLI::App* exp = app.add_subcommand("export", "write the model as one C function");
    exp->add_option("MODEL", model, "model file")->required();
    exp->add_option("--lang", lang, "language of the code")
        ->check(CLI::IsMember({"c"}))
        ->required();
    exp->add_option("--form", form, "linear or cubic")
        ->check(CLI::IsMember({"linear", "cubic"}))
        ->capture_default_str();
    exp->add_option("--name", name, "name of the function")->capture_default_str();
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

    std::string demo_dir = "demo-out";
    CLI::App* demo = app.add_subcommand("demo", "fit the shipped sample, show it, plot it");
    demo->add_option("--out", demo_dir, "directory for the model and the plots")
        ->capture_default_str();

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);  // --help
    } catch (const CLI::ParseError& e) {
        std::cerr << "error: " << e.what() << " (see spline --help)\n";
        return 1;
    }
    fo.na_values_given = fit->count("--na-values") > 0;
    if (threads < 0) {
        std::cerr << "error: --threads: " << threads << " is below 0\n";
        return 1;
    }
    // The library reads its thread count at each call; all cores unless told otherwise.
    if (threads > 0 || !std::getenv("ZARN36_THREADS")) {
        const unsigned n = threads > 0 ? static_cast<unsigned>(threads)
                                       : std::max(1u, std::thread::hardware_concurrency());
        setenv("ZARN36_THREADS", std::to_string(n).c_str(), 1);
    }

    try {
        const Library lib(libpath);
        Progress progress;
        if (*fit) {
            Model m;
            const std::string omitted = run_fit(lib, fo, fit->count("--nk") > 0, m, progress);
            progress.stage("writing the model");
            save_model(m, fo.out);
            progress.stage("report");
            std::string text = report(lib, m, fo.out, "");
            if (!omitted.empty()) text += "\n" + omitted + "\n";
            progress.done();
            write_output("", text + "\nmodel written to " + fo.out + "\n");
        } else if (*predict) {
            const Model m = load_model(model);
            Table t = read_csv(data);
            if (!na_values.empty()) t.missing.markers = na_values;
            const std::string text = predictions(lib, m, model, t, form_of(form), type == "label");
            write_output(out, text);
        } else if (*showc) {
            progress.stage("report");
            write_output("", report(lib, load_model(model), model, data));
        } else if (*exp) {
            const Model m = load_model(model);
            write_output(out, export_c(m, read_forms(m, model), form_of(form), name));
        } else if (*plot) {
            const Model m = load_model(model);
            Training holder;
            const Training* t = training_of(m, data, holder);
            if (!t) throw Error(model + ": no training data in the model file: give --data");
            progress.stage("plots");
            std::string list;
            po.threads = plot_threads();
            for (const std::string& f :
                 write_plots(m, read_forms(m, model), *t, predictor(lib, m), out, po, std::cerr)) {
                list += f + "\n";
            }
            write_output("", list);
        } else if (*demo) {
            std::filesystem::create_directories(demo_dir);
            FitOptions d;
            d.data = CLI_SAMPLE;
            d.response = "load";
            d.categorical = {"month", "site"};
            d.s.nk = 21;
            d.s.mi = 2;
            d.out = demo_dir + "/model.json";
            std::string text = "spline fit " + d.data +
                               " --response load --categorical month,site --nk 21 --mi 2 -o " +
                               d.out + "\n\n";
            Model m;
            run_fit(lib, d, true, m, progress);
            save_model(m, d.out);
            text += report(lib, m, d.out, "");
            text += "\nplots:\n";
            progress.stage("plots");
            for (const std::string& f :
                 write_plots(m, read_forms(m, d.out), *m.training, predictor(lib, m), demo_dir,
                             {.threads = plot_threads()}, std::cerr)) {
                text += "  " + f + "\n";
            }
            progress.done();
            write_output("", text);
        }
    } catch (const Error& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace cli

int main(int argc, char** argv) { return cli::main(argc, argv); }
