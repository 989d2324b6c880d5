/*
 * Builds a model of several classes from one logistic fit per class and turns it into
 * probabilities, figures and a report. Fitting recodes the class indices to 1 and 0 for each
 * class, runs the fits side by side and gathers them as members in label order. Prediction takes
 * one column of log-odds from each member, interleaves the columns by row and lets normalise turn
 * them into shares that sum to 1. Row i's value for class c sits at i * k + c, and a row that
 * can't be predicted is NaN in all its columns, which the later steps rely on.
 */
#include "classes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <set>
#include <sstream>

#include "error.h"
#include "report.h"
#include "sync.h"

namespace spline {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// log(1 / (1 + exp(-eta))) without overflow.
double log_logistic(double eta) {
    // Each branch takes exp of a number that isn't positive, so it can't overflow. At eta = -800
    // the second gives -800 - log1p(0) = -800, where the plain formula would divide by infinity
    // and return -inf. NaN comes out as NaN.
    return eta >= 0 ? -std::log1p(std::exp(-eta)) : eta - std::log1p(std::exp(eta));
}

std::string label_list(const std::vector<std::string>& labels) {
    std::string s;
    for (std::size_t k = 0; k < labels.size(); ++k) s += (k ? ", " : "") + labels[k];
    return s;
}

}  // namespace

// Copies the member and recodes the shared training rows for it: with k = 1, responses 0, 1, 2, 1
// become 0, 1, 0, 1. The exact comparison of doubles holds because the responses are whole class
// indices.
Model class_model(const Model& m, std::size_t k) {
    if (k >= m.members.size()) throw Error("no class " + std::to_string(k) + " in the model");
    Model c = m.members[k];
    if (m.training) {
        c.training = *m.training;
        for (double& y : c.training->y) y = y == static_cast<double>(k) ? 1.0 : 0.0;
    }
    return c;
}

std::vector<Forms> class_forms(const Model& m) {
    std::vector<Forms> fs;
    const std::string what = m.source.empty() ? "the model" : m.source;
    for (std::size_t k = 0; k < m.members.size(); ++k) {
        fs.push_back(read_forms(class_model(m, k), what + ", class " + m.response_labels[k]));
    }
    return fs;
}

// Works on copies until every fit has succeeded: if a class fails, the exception leaves before m
// is touched and its old members stay.
void fit_classes(Model& m, const Training& t, const FitRequest& o, std::vector<Message>& messages) {
    // The classes' fits are independent: with several threads they run side by side, each
    // on a share of the threads, and come out in class order whatever the count.
    const std::size_t k = m.response_labels.size();
    const std::size_t workers = o.threads > 1 ? std::min<std::size_t>(k, static_cast<std::size_t>(o.threads)) : 1;
    FitRequest each = o;
    // The threads are divided, not multiplied: 8 threads on 3 classes make 3 workers with 2
    // threads each, 2 threads on 5 classes make 2 workers with 1 each.
    each.threads = o.threads > 1 ? std::max(1, o.threads / static_cast<int>(workers)) : o.threads;
    const Model base = m;
    std::vector<Model> fits(k);
    std::vector<std::vector<Message>> said(k);
    std::vector<std::exception_ptr> failed(k);
    auto fit_class = [&](std::size_t c) {
        try {
            Model& f = fits[c] = base;
            f.response_labels = {"not " + base.response_labels[c], base.response_labels[c]};
            f.classes = base.response_labels;
            Training tc;
            tc.x = t.x;
            tc.w = t.w;
            for (double y : t.y) tc.y.push_back(y == static_cast<double>(c) ? 1.0 : 0.0);
            fit_model(f, tc, each, said[c]);
        } catch (...) {
            // Kept here instead of thrown, so that the error raised after the run is that of the
            // first failing class in label order, whichever fit ended first.
            failed[c] = std::current_exception();
        }
    };
    numlib::Pool pool(static_cast<int>(workers));
    pool.run(k, [&](std::size_t c, int) { fit_class(c); });
    for (const auto& e : failed) {
        if (e) std::rethrow_exception(e);
    }
    m.members.clear();
    for (std::size_t c = 0; c < k; ++c) {
        for (Message& e : said[c]) {
            // The fits share their predictors, so class 0's messages on precision stand for all
            // and go out without a class prefix.
            if (e.kind == "precision") {
                if (c == 0) messages.push_back(std::move(e));
                continue;
            }
            e.text = "class " + m.response_labels[c] + ": " + e.text;
            messages.push_back(std::move(e));
        }
        m.members.push_back(std::move(fits[c]));
    }
    // Every class shares the settings but nk and nxv, which the selection may choose per class.
    m.settings = m.members[0].settings;
    m.x_units = m.members[0].x_units;
    m.y_units = Units{};
    m.status = 0;
    share_classes(m);
}

// Scales each row by its largest class before taking exp, so the largest term is 1 and the sum
// can't be 0. Log-odds of -800 and -801 have probabilities that both underflow to 0; less the top
// they become exp(0) = 1 and exp(-1) = 0.368, which divided by 1.368 give 0.731 and 0.269.
void normalise(std::vector<double>& v, std::size_t k) {
    for (std::size_t at = 0; at + k <= v.size(); at += k) {
        double top = -INFINITY;
        bool nan = false;
        for (std::size_t c = 0; c < k; ++c) {
            const double e = v[at + c];
            nan = nan || std::isnan(e);
            v[at + c] = log_logistic(e);
            top = std::max(top, v[at + c]);
        }
        // One NaN spoils the whole row, as shares of the remaining classes would look complete.
        // std::max passes over a NaN in its second argument, so top alone wouldn't show it.
        if (nan) {
            std::fill(v.begin() + static_cast<std::ptrdiff_t>(at), v.begin() + static_cast<std::ptrdiff_t>(at + k), kNaN);
            continue;
        }
        // With top at -inf the subtraction below would be -inf less -inf, which is NaN.
        if (top == -INFINITY) {
            std::fill(v.begin() + static_cast<std::ptrdiff_t>(at), v.begin() + static_cast<std::ptrdiff_t>(at + k),
                      1.0 / static_cast<double>(k));
            continue;
        }
        double sum = 0;
        for (std::size_t c = 0; c < k; ++c) sum += v[at + c] = std::exp(v[at + c] - top);
        for (std::size_t c = 0; c < k; ++c) v[at + c] /= sum;
    }
}

// Each predict call returns a column over the rows, which the inner loop spreads into the
// row-major result: with k = 3, row 2 of class 1 lands at 2 * 3 + 1 = 7.
std::vector<double> class_log_odds(const Library& lib, const Model& m, const std::vector<std::vector<double>>& x,
                                   int form) {
    const std::size_t k = m.members.size(), n = x.empty() ? 0 : x[0].size();
    std::vector<double> out(n * k);
    for (std::size_t c = 0; c < k; ++c) {
        const std::vector<double> eta = lib.predict(m.members[c], x, form);
        for (std::size_t i = 0; i < n; ++i) out[i * k + c] = eta[i];
    }
    return out;
}

std::vector<double> class_values(const Library& lib, const Model& m, const std::vector<Forms>& fs,
                                 const Data& d, int form, bool link, std::vector<Message>* messages) {
    const std::size_t n = d.rows();
    if (!several(m)) {
        if (m.settings.logistic <= 0) throw Error("a model of one response has no classes");
        const std::vector<double> eta = predict_rows(lib, m, fs.at(0), d, form, messages);
        std::vector<double> out(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            // With eta = 1.0986, p is 0.75: the row holds 0.25, 0.75, or with link -1.0986,
            // 1.0986.
            const double p = logistic(eta[i]);
            out[2 * i] = link ? -eta[i] : 1 - p;
            out[2 * i + 1] = link ? eta[i] : p;
        }
        return out;
    }
    const std::size_t k = m.members.size();
    std::vector<double> out(n * k);
    std::vector<char> complete(n, 1);
    // The class models share the predictors: their columns are read once, the labels the fit
    // never saw said once.
    std::vector<std::string> unseen;
    const auto x = predictor_columns(m, d, messages ? &unseen : nullptr);
    if (messages) {
        for (const std::string& e : unseen) messages->push_back({"warning", "unseen", e});
    }
    // Each class's messages are caught in ms, as passing them on could repeat them k times; only a
    // nonfinite one goes out, and missing rows are counted over all classes below. Without
    // messages ms stays empty, so the loop that dereferences messages doesn't run.
    for (std::size_t c = 0; c < k; ++c) {
        std::vector<Message> ms;
        std::vector<char> has;
        const std::vector<double> eta = predict_rows(lib, m.members[c], fs[c], d, form, messages ? &ms : nullptr,
                                                     &has, 0.95, nullptr, &x);
        for (std::size_t i = 0; i < n; ++i) {
            out[i * k + c] = eta[i];
            // The class models may use different predictors, so has can differ between them; a gap
            // in one drops the row for all, since shares need every class.
            complete[i] = complete[i] && has[i];
        }
        for (Message& e : ms) {
            // A failed value is said for the first class it fails in.
            const bool failed = e.kind == "nonfinite" &&
                                std::none_of(messages->begin(), messages->end(),
                                             [](const Message& a) { return a.kind == "nonfinite"; });
            if (failed) messages->push_back(std::move(e));
        }
    }
    const std::size_t dropped = static_cast<std::size_t>(std::count(complete.begin(), complete.end(), 0));
    for (std::size_t i = 0; i < n; ++i) {
        if (!complete[i]) std::fill(out.begin() + static_cast<std::ptrdiff_t>(i * k),
                                    out.begin() + static_cast<std::ptrdiff_t>(i * k + k), kNaN);
    }
    if (dropped > 0 && messages) {
        messages->push_back({"note", "missing", d.what() + ": " + std::to_string(dropped) + " of " +
                                                    std::to_string(n) +
                                                    " rows miss a predictor the model uses; their "
                                                    "predictions are empty"});
    }
    if (!link) normalise(out, k);
    return out;
}

// Looks at the first column alone for NaN, which holds because normalise makes a row NaN in full
// or not at all. Strict > keeps the earlier class on a tie: 0.2, 0.4, 0.4 gives 1.
std::vector<double> most_probable(const std::vector<double>& p, std::size_t k) {
    std::vector<double> out;
    for (std::size_t at = 0; at + k <= p.size(); at += k) {
        std::size_t best = 0;
        for (std::size_t c = 1; c < k; ++c) {
            if (p[at + c] > p[at + best]) best = c;
        }
        out.push_back(std::isnan(p[at]) ? kNaN : static_cast<double>(best));
    }
    return out;
}

// The response must be a whole class index from 0 to k - 1, as it indexes counts and the confusion
// directly.
ClassFigures class_figures(const Library& lib, const Model& m, const Training& t) {
    const std::size_t k = m.members.size();
    ClassFigures fig;
    fig.n = t.rows();
    fig.counts.assign(k, 0.0);
    for (std::size_t i = 0; i < t.rows(); ++i) {
        fig.w += t.w[i];
        fig.counts[static_cast<std::size_t>(t.y[i])] += t.w[i];
    }
    for (int form = 1; form <= 2; ++form) {
        std::vector<double> p = class_log_odds(lib, m, t.x, form);
        normalise(p, k);
        const std::vector<double> best = most_probable(p, k);
        auto& conf = fig.confusion[form - 1];
        conf.assign(k, std::vector<double>(k, 0.0));
        double right = 0, loss = 0;
        for (std::size_t i = 0; i < t.rows(); ++i) {
            const auto c = static_cast<std::size_t>(t.y[i]);
            const double w = t.w[i];
            if (std::isnan(best[i])) {
                // NaN stays in the sum from here on, so one such row makes the form's log loss
                // NaN. The row is left out of the confusion, but its weight is still part of
                // fig.w.
                loss = kNaN;
                continue;
            }
            const auto b = static_cast<std::size_t>(best[i]);
            conf[c][b] += w;
            if (b == c) right += w;
            // The floor bounds what one row can add at about 34.5 times its weight; a probability
            // of 0 would otherwise make the loss infinite.
            loss += w * -std::log(std::max(p[i * k + c], 1e-15));
        }
        fig.accuracy[form - 1] = right / fig.w;
        fig.log_loss[form - 1] = loss / fig.w;
    }
    return fig;
}

std::vector<int> class_vars(const std::vector<Forms>& fs) {
    std::set<int> vars;
    for (const Forms& f : fs) {
        for (int v : used_vars(f)) vars.insert(v);
    }
    return {vars.begin(), vars.end()};
}

std::string class_report(const Library& lib, const Model& m, const Data* d) {
    const std::vector<Forms> fs = class_forms(m);
    const std::size_t k = m.members.size();
    std::ostringstream out;
    const Settings& s = m.settings;
    out << "Model of " << m.response << " on " << m.predictors.size() << " predictors";
    if (!m.weights.empty()) out << ", weights " << m.weights;
    out << ": " << k << " classes, one logistic model per class against the rest\n";
    out << "classes: " << label_list(m.response_labels) << "\n";
    out << "settings: nk";
    // nk and nxv may differ by class and are listed in class order, as in 21/21/15; the other
    // settings come from m.settings, which fit_classes takes from the first member.
    for (std::size_t c = 0; c < k; ++c) out << (c ? "/" : " ") << m.members[c].settings.nk;
    out << ", mi " << s.mi << ", df " << num(s.df) << ", speed " << s.speed << ", logistic " << s.logistic
        << ", nxv";
    for (std::size_t c = 0; c < k; ++c) out << (c ? "/" : " ") << m.members[c].settings.nxv;
    out << ", seed " << s.seed << ", fv " << num(s.fv) << ", ic " << s.ic << ", ms " << s.ms << "\n";

    Training holder;
    std::size_t omitted = 0;
    const Training* t = figure_rows(m, class_vars(fs), d, holder, omitted);
    if (!t) {
        out << "\n(no training data in the model file: give --data for the fit figures)\n";
    } else {
        const ClassFigures fig = class_figures(lib, m, *t);
        if (!d) {
            out << "\nFit on the training data (" << fig.n << " rows)\n";
        } else {
            out << "\nFigures on the rows of " << d->what() << " (" << fig.n << " rows";
            if (omitted > 0) out << "; " << omitted << " left out for missing values";
            out << ")\n";
        }
        out << "  " << (m.weights.empty() ? "rows" : "weight") << " by class:";
        for (std::size_t c = 0; c < k; ++c) out << (c ? ", " : " ") << m.response_labels[c] << " " << num(fig.counts[c]);
        char buf[160];
        std::snprintf(buf, sizeof buf, "\n  accuracy linear form %.4f, cubic form %.4f\n", fig.accuracy[0],
                      fig.accuracy[1]);
        out << buf;
        std::snprintf(buf, sizeof buf, "  log loss linear form %.6g, cubic form %.6g\n", fig.log_loss[0],
                      fig.log_loss[1]);
        out << buf;
        // The confusion of the linear form, one column per predicted class.
        std::size_t width = 6;
        // Columns are 6 to 24 characters wide. In the label formats w is both width and precision,
        // so a label of 30 characters is cut to 24 and fits buf, while the weights have a width
        // only and aren't cut to it.
        for (const std::string& l : m.response_labels) width = std::max(width, std::min<std::size_t>(l.size(), 24));
        const int w = static_cast<int>(width);
        out << "\nConfusion of the linear form (rows: the class; columns: the most probable class)\n";
        out << "  " << std::string(width, ' ');
        for (const std::string& l : m.response_labels) {
            std::snprintf(buf, sizeof buf, "  %*.*s", w, w, l.c_str());
            out << buf;
        }
        out << "\n";
        for (std::size_t c = 0; c < k; ++c) {
            std::snprintf(buf, sizeof buf, "  %-*.*s", w, w, m.response_labels[c].c_str());
            out << buf;
            for (std::size_t b = 0; b < k; ++b) {
                std::snprintf(buf, sizeof buf, "  %*s", w, num(fig.confusion[0][c][b]).c_str());
                out << buf;
            }
            out << "\n";
        }
    }
    for (std::size_t c = 0; c < k; ++c) {
        out << "\n== class " << m.response_labels[c] << " against the rest ==\n";
        // class_model supplies the rows recoded to 1 and 0, so each section reads as the report of
        // an ordinary two-class model.
        out << report_text(lib, class_model(m, c), d);
    }
    return out.str();
}

}  // namespace spline
