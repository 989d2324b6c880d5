// spline: fit a CSV table with the spline library, read the model as formulas, predict
// new rows, export the model as C and draw each term group's effect.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include <CLI/CLI.hpp>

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
};

// Builds the model's predictors and training rows from the table.
Training training_rows(const Table& t, Model& m, const FitOptions& o) {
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

    Training tr;
    m.response = o.response;
    m.weights = o.weights;
    for (int j = 0; j < static_cast<int>(t.names.size()); ++j) {
        const std::string& name = t.names[j];
        if (j == ycol || j == wcol || excl.count(name)) continue;
        Predictor p;
        p.name = name;
        p.role = cat.count(name) ? Role::categorical : Role::ordinal;
        const int mag = lin.count(name) ? 3 : add.count(name) ? 2 : 1;
        p.lx = p.role == Role::categorical ? -mag : mag;
        std::vector<double> col(t.rows.size());
        bool numeric = true;
        if (p.role == Role::categorical) {
            for (const auto& row : t.rows) numeric = numeric && parse_number(row[j]).has_value();
        }
        if (numeric) {
            for (std::size_t i = 0; i < t.rows.size(); ++i) col[i] = t.single(i, j);
        } else {
            // Text categories: numbered 1.. in sorted order of the labels.
            std::set<std::string> labels;
            for (const auto& row : t.rows) labels.insert(row[j]);
            p.labels.assign(labels.begin(), labels.end());
            for (std::size_t i = 0; i < t.rows.size(); ++i) {
                const auto it = std::lower_bound(p.labels.begin(), p.labels.end(), t.rows[i][j]);
                col[i] = static_cast<double>(it - p.labels.begin() + 1);
            }
        }
        m.predictors.push_back(p);
        tr.x.push_back(std::move(col));
    }
    if (m.predictors.empty()) throw Error(t.path + ": no predictor columns are left");
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        tr.y.push_back(t.single(i, ycol));
        tr.w.push_back(wcol < 0 ? 1.0 : t.single(i, wcol));
        if (tr.w.back() < 0) throw Error(t.where(i, wcol) + ": a weight may not be negative");
    }
    return tr;
}

const Training* training_of(const Model& m, const std::string& data, Training& holder) {
    if (!data.empty()) {
        const Table t = read_csv(data);
        holder.x = predictor_columns(m, t);
        const int ycol = t.column(m.response);
        if (ycol < 0) throw Error(t.path + ": no response column '" + m.response + "'");
        const int wcol = m.weights.empty() ? -1 : t.column(m.weights);
        if (!m.weights.empty() && wcol < 0) {
            throw Error(t.path + ": no weights column '" + m.weights + "'");
        }
        for (std::size_t i = 0; i < t.rows.size(); ++i) {
            holder.y.push_back(t.single(i, ycol));
            holder.w.push_back(wcol < 0 ? 1.0 : t.single(i, wcol));
        }
        return &holder;
    }
    return m.training && m.training->rows() > 0 ? &*m.training : nullptr;
}

void show(std::ostream& out, const Library& lib, const Model& m, const std::string& what,
          const std::string& data) {
    const Forms f = read_forms(m, what);
    Training holder;
    const Training* t = training_of(m, data, holder);
    if (!t) {
        print_report(out, m, f, nullptr);
        return;
    }
    const Figures fig = figures(m, f, *t, lib.predict(m, t->x, 1), lib.predict(m, t->x, 2));
    print_report(out, m, f, &fig);
}

PredictFn predictor(const Library& lib, const Model& m) {
    return [&lib, &m](const std::vector<std::vector<double>>& x, int form) { return lib.predict(m, x, form); };
}

int form_of(const std::string& s) { return s == "linear" ? 1 : 2; }

void run_fit(const Library& lib, const FitOptions& o, Model& m) {
    const Table t = read_csv(o.data);
    m.settings = o.s;
    Training tr = training_rows(t, m, o);
    lib.fit(m, tr);
    if (!o.no_data) m.training = std::move(tr);
    if (m.status == 1) std::cerr << "warning: " << status_text(1) << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Fit adaptive regression splines to CSV tables, report, predict, export, plot"};
    app.require_subcommand(1);
    std::string libpath;
    app.add_option("--lib", libpath, "the spline library (default: $ZARN36_LIB, else "
                                     "libzarn36.so next to this program)");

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
        c->add_option("--nk", fo.s.nk, "maximum number of basis functions")->capture_default_str();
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
        c->add_flag("--no-data", fo.no_data,
                    "do not keep the training data in the model file (show and plot then "
                    "need --data)");
    };

    CLI::App* fit = app.add_subcommand("fit", "fit a model and print its report");
    add_fit_options(fit, true);

    std::string model, data, form = "linear", out, lang, name = "model";
    CLI::App* predict = app.add_subcommand("predict", "predict the rows of a CSV file");
    predict->add_option("MODEL", model, "model file")->required();
    predict->add_option("DATA", data, "CSV file holding the model's predictor columns")
        ->required();
    predict->add_option("--form", form, "linear or cubic")
        ->check(CLI::IsMember({"linear", "cubic"}))
        ->capture_default_str();
    predict->add_option("-o,--out", out, "CSV file to write (default: standard output)");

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

    CLI11_PARSE(app, argc, argv);

    try {
        const Library lib(libpath);
        if (*fit) {
            Model m;
            run_fit(lib, fo, m);
            save_model(m, fo.out);
            show(std::cout, lib, m, fo.out, "");
            std::cout << "\nmodel written to " << fo.out << "\n";
        } else if (*predict) {
            const Model m = load_model(model);
            read_forms(m, model);
            const Table t = read_csv(data);
            const auto f = lib.predict(m, predictor_columns(m, t), form_of(form));
            std::ofstream file;
            if (!out.empty()) {
                file.open(out);
                if (!file) throw Error(out + ": cannot write");
            }
            std::ostream& o = out.empty() ? std::cout : file;
            const bool logit = m.settings.logistic > 0;
            o << (logit ? "log_odds,probability\n" : "prediction\n");
            char buf[80];
            for (double v : f) {
                if (logit) {
                    std::snprintf(buf, sizeof buf, "%.9g,%.9g\n", v, 1.0 / (1.0 + std::exp(-v)));
                } else {
                    std::snprintf(buf, sizeof buf, "%.9g\n", v);
                }
                o << buf;
            }
        } else if (*showc) {
            show(std::cout, lib, load_model(model), model, data);
        } else if (*exp) {
            const Model m = load_model(model);
            const std::string code = export_c(m, read_forms(m, model), form_of(form), name);
            if (out.empty()) {
                std::cout << code;
            } else {
                std::ofstream file(out);
                file << code;
                if (!file) throw Error(out + ": cannot write");
            }
        } else if (*plot) {
            const Model m = load_model(model);
            Training holder;
            const Training* t = training_of(m, data, holder);
            if (!t) throw Error(model + ": no training data in the model file: give --data");
            for (const std::string& f :
                 write_plots(m, read_forms(m, model), *t, predictor(lib, m), out, po, std::cerr)) {
                std::cout << f << "\n";
            }
        } else if (*demo) {
            std::filesystem::create_directories(demo_dir);
            FitOptions d;
            d.data = CLI_SAMPLE;
            d.response = "load";
            d.categorical = {"month", "site"};
            d.s.nk = 21;
            d.s.mi = 2;
            d.out = demo_dir + "/model.json";
            std::cout << "spline fit " << d.data << " --response load --categorical month,site"
                      << " --nk 21 --mi 2 -o " << d.out << "\n\n";
            Model m;
            run_fit(lib, d, m);
            save_model(m, d.out);
            show(std::cout, lib, m, d.out, "");
            std::cout << "\nplots:\n";
            for (const std::string& f : write_plots(m, read_forms(m, d.out), *m.training,
                                                    predictor(lib, m), demo_dir, {}, std::cerr)) {
                std::cout << "  " << f << "\n";
            }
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
