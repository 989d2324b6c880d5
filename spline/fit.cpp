/*
 * Turns a data table and a fit request into a fitted model, then predicts and reports from it. fit
 * checks the request, training_rows codes the cells as numbers, and fit_model picks nk, runs the
 * library and gathers warnings; a response of more than two classes goes to fit_classes instead.
 * Library carries the numbers to and from the numerical routines, converting units both ways. The
 * Model is filled step by step, so predictors and label maps must be set before the library runs,
 * and the record must exist before forms are read. Prediction and reports start from that stored
 * Model.
 */
#include "fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>

#include "entry.h"
#include "classes.h"
#include "error.h"
#include "glm.h"
#include "interval.h"
#include "pdep.h"
#include "report.h"
#include "state.h"

namespace spline {

// Library::fit accepts codes 0, 1 and 8, since each leaves a usable model; fit_model turns 1 and 8
// into warnings. Any other code ends in an Error carrying this text.
std::string status_text(int status) {
    switch (status) {
        case 0: return "ok";
        case 1: return "no predictor can enter the model; the constant model was returned";
        case 2: return "a count (rows, predictors, nk or mi) is below 1";
        case 3: return "a predictor role is outside -3..3";
        case 4: return "the data hold a value that is not a finite number in single precision";
        case 5: return "the total weight is not positive";
        case 6: return "the model record fails the library's checks";
        case 7: return "the library could not obtain working memory";
        case 8: return "the cubic form was not finite on the training rows; it is the constant model";
        case 9: return "the response varies too widely for single precision (its variance reaches 9.9e30): rescale it";
        default: return "unknown return code " + std::to_string(status);
    }
}

// Spells a setting the way the user of that host would type it, so a message can be copied as it
// stands. For key na and value impute: python gives na='impute', r gives na.action = "impute", c
// gives "na": "impute", and any other host gives --na impute. Kind names adds list brackets for
// python and c; kind number drops the quotes.
std::string setting_text(const std::string& host, const std::string& key, const std::string& value, Value kind) {
    auto quoted = [&](const char* q) {
        return kind == Value::number ? value : q + value + q;
    };
    if (host == "python") {
        return key + "=" + (kind == Value::names ? "['" + value + "']" : quoted("'"));
    }
    if (host == "r") {
        // R takes its missing-value rule as na.action, and for failing that is the function
        // na.fail, hence no quotes.
        if (key == "na") return value == "fail" ? "na.action = na.fail" : "na.action = \"" + value + "\"";
        return key + " = " + quoted("\"");
    }
    if (host == "c") {
        return "\"" + key + "\": " + (kind == Value::names ? "[\"" + value + "\"]" : quoted("\""));
    }
    return "--" + key + " " + value;
}

// Grows with the predictors between a floor of 21 and the cap kMaxNk: 10 predictors give max(21,
// 21) = 21, 11 give 23. The sum is done in long long so that a huge count is capped before it is
// narrowed to int.
int default_nk(std::size_t predictors) {
    const long long p = static_cast<long long>(predictors);
    return static_cast<int>(std::min<long long>(std::max(21LL, 2 * p + 1), kMaxNk));
}

// Reads like "3 of 100 rows left out for missing values (a 2, b 2)". The column counts can add up
// to more than the rows, because a row missing two columns counts under both. The advice to impute
// appears only when training_rows has set most.
std::string Omitted::text() const {
    std::string s = std::to_string(rows) + " of " + std::to_string(total) +
                    " rows left out for missing values (";
    for (std::size_t k = 0; k < columns.size(); ++k) {
        s += (k ? ", " : "") + columns[k].first + " " + std::to_string(columns[k].second);
    }
    s += ")";
    if (!most.empty()) s += "; most for " + most + ": " + setting_text(host, "na", "impute", Value::text) + " keeps them";
    return s;
}

// Lays the training columns end to end as doubles, sizes the output record for the worst case,
// calls the routine and trims the record to what it used. Expects t.x to hold one column per entry
// of m.predictors, in the same order, without NaN. On an Error from the call the old record in m
// is untouched, but its units may have changed.
void Library::fit(Model& m, const Training& t) const {
    const std::size_t n = t.rows();
    const std::size_t p = m.predictors.size();
    const Settings& s = m.settings;
    // Must come before the loops below, which convert through m.x_units and m.y_units.
    set_units(m, t);
    std::vector<double> x;
    x.reserve(n * p);
    for (std::size_t j = 0; j < p; ++j) {
        for (double v : t.x[j]) x.push_back(m.x_units[j].to_model(v));
    }
    std::vector<double> y = t.y, w = t.w, lx;
    for (double& v : y) v = m.y_units.to_model(v);
    for (const Predictor& q : m.predictors) lx.push_back(q.lx);

    // The largest record the fit can write: the category table holds the value lists and
    // at most one subset vector per basis function.
    std::size_t distinct = 0, widest = 0;
    for (std::size_t j = 0; j < p; ++j) {
        if (m.predictors[j].role != Role::categorical) continue;
        // Distinct values are counted in single precision, so two doubles that round to the same
        // float count as one category.
        std::set<float> v;
        for (double a : t.x[j]) v.insert(static_cast<float>(a));
        distinct += v.size();
        widest = std::max(widest, v.size());
    }
    // Negative settings count as zero here so that the sizes cannot turn negative. The arithmetic
    // stays in double, where large products do not wrap around. With nk 21, mi 1, 3 predictors and
    // no categories: lctab = 7, lr = 1 + 105 + 1 + 126 + 7 = 240 and li = 21 + 21 * 11 = 252.
    const double nk = std::max(s.nk, 0), mi = std::max(s.mi, 0);
    const double lctab = 2.0 * p + 1 + distinct + nk * widest;
    const double lr = 1 + 5 * nk + 1 + nk * (5 * mi + 1) + lctab;
    const double li = 21 + nk * (8 + 3 * mi);
    // Has to precede the casts: converting a double too large for size_t is undefined. At the
    // limit each array would already take 4 GB.
    if (lr > 5e8 || li > 5e8) throw Error("nk or mi is too large");
    std::vector<double> rmodel(static_cast<std::size_t>(lr)), imodel(static_cast<std::size_t>(li));

    // The entry point takes its scalar arguments as pointers to double, so counts and settings are
    // copied into local doubles first.
    double dn = static_cast<double>(n), dp = static_cast<double>(p), dnk = s.nk, dmi = s.mi;
    double dlr = lr, dli = li, zero = 0;
    double speed = s.speed, il = s.logistic, df = s.df, nxv = s.nxv, seed = s.seed, fv = s.fv,
           ic = s.ic, ms = s.ms;
    zarn36::State st;
    st.workers.threads = threads_;
    const int status = zarn36::fit_entry(st, &dn, &dp, x.data(), y.data(), w.data(), &dnk, &dmi, lx.data(),
                            rmodel.data(), imodel.data(), &dlr, &dli, &zero, &zero, &zero, &speed,
                            &il, &df, &nxv, &seed, &fv, &ic, &ms);
    if (status != 0 && status != 1 && status != 8) {
        throw Error("the fit failed: " + status_text(status));
    }
    m.status = status;
    // Keep exactly the entries the model occupies.
    const auto rl = static_cast<std::size_t>(imodel[0]), il2 = static_cast<std::size_t>(imodel[1]);
    // The first two entries of imodel state how much of each array is in use. They are checked
    // before the resize, which would otherwise pad a short record with zeros or cut away its
    // header.
    if (rl < 1 || rl > rmodel.size() || il2 < 15 || il2 > imodel.size()) {
        throw Error("the fit returned a record of impossible size");
    }
    rmodel.resize(rl);
    imodel.resize(il2);
    m.rmodel = std::move(rmodel);
    m.imodel = std::move(imodel);
}

// Takes the predictors column by column in the user's units and returns one value per row in the
// response's units; for a logistic model these are log-odds. Form 1 is the piecewise-linear form,
// 2 the cubic one. Refitted coefficients of a family are not applied here; glm_link does that.
std::vector<double> Library::predict(const Model& m, const std::vector<std::vector<double>>& x,
                                     int form) const {
    // The row count comes from the first column alone, so the others must be just as long: the
    // routine finds them by their offset in the flat array.
    const std::size_t n = x.empty() ? 0 : x[0].size();
    std::vector<double> flat;
    flat.reserve(n * x.size());
    for (std::size_t j = 0; j < x.size(); ++j) {
        const Units u = j < m.x_units.size() ? m.x_units[j] : Units{};
        for (double v : x[j]) flat.push_back(u.to_model(v));
    }
    // The record is copied because the entry point takes plain pointers while the model is const
    // here.
    std::vector<double> f(n), rm = m.rmodel, im = m.imodel;
    double dn = static_cast<double>(n), dp = static_cast<double>(x.size());
    double li = static_cast<double>(im.size()), lr = static_cast<double>(rm.size());
    double dform = form;
    zarn36::State st;
    const int status = zarn36::predict_entry(st, &dn, &dp, &li, &lr, im.data(), rm.data(), &dform, flat.data(),
                                f.data());
    if (status != 0) throw Error("the prediction failed: " + status_text(status));
    for (double& v : f) v = m.y_units.to_user(v);
    return f;
}


namespace {

// The response of a logistic fit as 0/1, or for 3 to kMaxClasses values as the index of each
// row's class. Numbers other than 0 and 1, and text, are mapped in sorted order and the map
// kept in labels.
std::vector<double> class_response(const Data& t, int col, const std::vector<std::size_t>& rows,
                                   std::vector<std::string>& labels) {
    // One cell that is not a number turns the whole response into text, and then the classes sort
    // as text: 10 comes before 2, whereas as numbers 2 comes before 10.
    bool numeric = true;
    for (std::size_t i : rows) numeric = numeric && t.number_if(i, col).has_value();
    std::vector<std::string> seen;
    if (numeric) {
        std::set<double> v;
        for (std::size_t i : rows) v.insert(*t.number_if(i, col));
        for (double d : v) seen.push_back(shortest(d));
        // A response of exactly 0 and 1 needs no map. Labels stay empty, which binary_value later
        // takes to mean that cells must be 0 or 1. A response of zeros alone does not match and
        // fails the count below.
        if (v == std::set<double>{0.0, 1.0}) {
            std::vector<double> y;
            for (std::size_t i : rows) y.push_back(*t.number_if(i, col));
            return y;
        }
    } else {
        std::set<std::string> v;
        for (std::size_t i : rows) v.insert(trim(t.text(i, col)));
        seen.assign(v.begin(), v.end());
    }
    if (seen.size() < 2 || seen.size() > kMaxClasses) {
        std::string list;
        for (std::size_t k = 0; k < seen.size() && k < 5; ++k) list += (k ? ", " : "") + seen[k];
        if (seen.size() > 5) list += ", ...";
        throw Error(t.what() + ": column '" + t.columns[col].name +
                    "': a logistic fit needs a response of 2 to " + std::to_string(kMaxClasses) +
                    " values; it holds " + std::to_string(seen.size()) + " (" + list + ")");
    }
    labels = seen;
    std::vector<double> y;
    for (std::size_t i : rows) {
        const std::string cell = trim(t.text(i, col));
        std::size_t k = 0;
        if (numeric) {
            // Numbers are compared by value, as a cell may be written 1.0 where the label is 1.
            // The search stops at the last label at the latest.
            const double v = *parse_number(cell);
            while (k + 1 < labels.size() && *parse_number(labels[k]) != v) ++k;
        } else {
            k = static_cast<std::size_t>(std::lower_bound(labels.begin(), labels.end(), cell) - labels.begin());
        }
        // With two labels the later one in sorted order becomes 1: for no and yes, yes is 1; for 1
        // and 2, the value 2 is 1. With more, the position itself is the class, counted from 0.
        y.push_back(labels.size() == 2 ? (k == 1 ? 1.0 : 0.0) : static_cast<double>(k));
    }
    return y;
}

// Whether a cell is the label: the same text, or the same number.
bool is_label(const std::string& cell, const std::string& label) {
    // The numeric comparison lets a data file write 1.0 for a class stored as 1. If either side is
    // not a number, only identical text matches.
    const auto a = parse_number(cell), b = parse_number(label);
    return cell == label || (a && b && *a == *b);
}

// The response of a row of a logistic model's data as 0/1 through its label map; for a
// model of several classes the index of its class; for one class's model 1 for that class
// and 0 for the others.
double binary_value(const Model& m, const Data& t, std::size_t i, int col) {
    const std::string cell = trim(t.text(i, col));
    if (m.response_labels.empty()) {
        const double v = t.number(i, col);
        if (v != 0 && v != 1) throw Error(t.where(i, col) + ": '" + cell + "' is not 0 or 1");
        return v;
    }
    // The list to search depends on the model: all labels for a model of several classes, the full
    // class list for the model of one class among several, and otherwise the two labels. Searching
    // the full list lets a one-class model still reject a cell that belongs to no known class.
    const std::vector<std::string>& classes =
        several(m) ? m.response_labels : !m.classes.empty() ? m.classes : m.response_labels;
    for (std::size_t k = 0; k < classes.size(); ++k) {
        if (!is_label(cell, classes[k])) continue;
        if (several(m)) return static_cast<double>(k);
        // In the model of one class, response_labels[1] names that class, so the other known
        // classes give 0.
        if (!m.classes.empty()) return classes[k] == m.response_labels[1] ? 1 : 0;
        return static_cast<double>(k);
    }
    if (classes.size() == 2) {
        throw Error(t.where(i, col) + ": '" + cell + "' is neither " + classes[0] + " nor " + classes[1]);
    }
    std::string list;
    for (std::size_t k = 0; k < classes.size(); ++k) list += (k ? ", " : "") + classes[k];
    throw Error(t.where(i, col) + ": '" + cell + "' is none of the classes " + list);
}

// A cell as a number within single precision; a cell of text that is no number fails with
// the message and the hint of what to do.
template <class Hint>
double with_hint(const Data& t, std::size_t i, int j, Hint hint) {
    // The hint is a callable, so its text is built only on failure. The original error goes on
    // unchanged when the cell is a number, for example one beyond single precision, or a date,
    // since advice about labels would mislead there.
    try {
        return t.single(i, j);
    } catch (const Error& e) {
        const std::string cell = trim(t.text(i, j));
        if (t.number_if(i, j) || parse_date(cell)) throw;
        throw Error(e.what() + hint());
    }
}

}  // namespace

// Builds the model's predictors and training rows from the table, leaving out rows with a
// missing value in a column the fit uses.
Training training_rows(const Data& t, Model& m, const FitRequest& o, Omitted& om) {
    // Works in a fixed order: find the columns, build m.predictors, choose the rows, then code the
    // predictors, the response and the weights over those same rows. The row choice must be
    // complete first, because medians, label lists and classes are taken from the kept rows only.
    if (t.rows() == 0) throw Error(t.what() + ": the data hold no rows");
    const int ycol = t.column(o.response);
    if (ycol < 0) throw Error(t.what() + ": no response column '" + o.response + "'");
    int wcol = -1;
    if (!o.weights.empty()) {
        wcol = t.column(o.weights);
        if (wcol < 0) throw Error(t.what() + ": no weights column '" + o.weights + "'");
        if (wcol == ycol) throw Error("the weights column is the response column");
    }
    // Checks a list of column names from the request and returns it as a set, so duplicates do no
    // harm. Unknown names, the response and the weights are refused, with the option named as a
    // flag for the command line and as a setting elsewhere.
    auto names = [&](const std::vector<std::string>& list, const char* key) {
        const std::string option = o.host == "cli" ? "--" + std::string(key) : "setting '" + std::string(key) + "'";
        std::set<std::string> out;
        for (const std::string& n : list) {
            const int c = t.column(n);
            if (c < 0) throw Error(t.what() + ": " + option + ": no column '" + n + "'");
            if (c == ycol || c == wcol) {
                throw Error(option + ": '" + n + "' is the response or weights");
            }
            out.insert(n);
        }
        return out;
    };
    const auto excl = names(o.exclude, "exclude");
    const auto cat = names(o.categorical, "categorical");
    const auto add = names(o.additive, "additive");
    const auto lin = names(o.linear, "linear");

    m.response = o.response;
    m.weights = o.weights;
    std::vector<int> cols;  // the predictors' columns
    for (int j = 0; j < static_cast<int>(t.columns.size()); ++j) {
        const std::string& name = t.columns[j].name;
        if (j == ycol || j == wcol || excl.count(name)) continue;
        Predictor p;
        p.name = name;
        p.role = cat.count(name) ? Role::categorical : Role::ordinal;
        // Linear wins when a column is listed as both linear and additive. The sign then marks the
        // kind: an additive ordinal column gets 2, an additive categorical one -2.
        const int mag = lin.count(name) ? 3 : add.count(name) ? 2 : 1;
        p.lx = p.role == Role::categorical ? -mag : mag;
        m.predictors.push_back(p);
        cols.push_back(j);
    }
    if (m.predictors.empty()) throw Error(t.what() + ": no predictor columns are left");

    std::vector<int> used = cols;
    // The response goes to position 0 and the weights, if there are some, to position 1. The tests
    // against fixed below rely on this to tell them from predictors.
    used.insert(used.begin(), ycol);
    if (wcol >= 0) used.insert(used.begin() + 1, wcol);
    const std::size_t fixed = wcol >= 0 ? 2 : 1;  // response and weights: never imputed
    const bool impute = o.na == "impute";
    std::vector<std::size_t> count(used.size(), 0), rows;
    for (std::size_t i = 0; i < t.rows(); ++i) {
        bool keep = true;
        for (std::size_t k = 0; k < used.size(); ++k) {
            // Under imputation a gap in a predictor does not cost the row, while one in the
            // response or the weights still does.
            if (!t.is_missing(i, used[k]) || (impute && k >= fixed)) continue;
            if (o.na == "fail") {
                throw Error(t.where(i, used[k]) + ": a missing value (" + setting_text(o.host, "na", "fail", Value::text) + ")");
            }
            // The loop goes on after the first gap in a row, so that each column's count is
            // complete.
            ++count[k];
            keep = false;
        }
        if (keep) rows.push_back(i);
    }
    om.host = o.host;
    om.total = t.rows();
    om.rows = t.rows() - rows.size();
    std::size_t most = 0;
    for (std::size_t k = 0; k < used.size(); ++k) {
        if (count[k]) om.columns.emplace_back(t.columns[used[k]].name, count[k]);
        // Ties go to the earlier column, so the response wins over a predictor with the same
        // count. In that case no advice to impute is given, as it would not bring back the
        // response's rows.
        if (count[k] > count[most]) most = k;
    }
    // The option that keeps the rows, when a predictor is what leaves most of them out.
    if (om.rows > 0 && most >= fixed) om.most = t.columns[used[most]].name;
    if (rows.empty()) throw Error(t.what() + ": every row has a missing value: " + om.text());

    Training tr;
    for (std::size_t q = 0; q < cols.size(); ++q) {
        Predictor& p = m.predictors[q];
        const int j = cols[q];
        std::vector<std::size_t> present;  // the rows whose cell is not missing
        for (std::size_t i : rows) {
            if (!t.is_missing(i, j)) present.push_back(i);
        }
        // Can happen only with imputation, where kept rows may lack this cell; without a single
        // value there is no median and no label to start from.
        if (present.empty()) throw Error(t.what() + ": column '" + p.name + "' holds no value in the fit's rows");
        std::vector<double> col;
        bool numeric = true;
        if (p.role == Role::categorical) {
            // Only categorical columns are tested. An ordinal column stays numeric, so a text cell
            // in it reaches with_hint and the error suggests giving the column as categorical.
            for (std::size_t i : present) numeric = numeric && t.number_if(i, j).has_value();
        }
        if (numeric) {
            for (std::size_t i : rows) {
                // NAN marks the gap until p.missing is known; the loop after the coding replaces
                // it.
                col.push_back(t.is_missing(i, j) ? NAN : with_hint(t, i, j, [&] {
                    return "; if '" + p.name + "' holds labels, give it as categorical (" +
                           setting_text(o.host, "categorical", p.name, Value::names) + ")";
                }));
            }
            if (impute) {
                std::vector<double> v;
                for (double x : col) {
                    if (!std::isnan(x)) v.push_back(x);
                }
                // The sort serves both rules. Ordinal values 1, 2, 4, 10 give 2 + (4 - 2) / 2 = 3,
                // and 1, 2, 10 give 2; categories 1, 2, 5 give 6. v is not empty, because present
                // is not.
                std::sort(v.begin(), v.end());
                // Ordinal: the median; categorical: a category above every code.
                p.missing = p.role == Role::categorical ? std::floor(v.back()) + 1
                            : v.size() % 2 ? v[v.size() / 2]
                                           : v[v.size() / 2 - 1] + (v[v.size() / 2] - v[v.size() / 2 - 1]) / 2;
            }
        } else {
            // Text categories: numbered 1.. in sorted order of the labels; with imputation a
            // missing cell is a label of its own.
            std::set<std::string> labels;
            for (std::size_t i : present) labels.insert(t.text(i, j));
            // The label for gaps must not clash with a real one: if the data already hold
            // (missing), it becomes ((missing)), and so on until it is new.
            std::string none = "(missing)";
            while (impute && labels.count(none)) none = "(" + none + ")";
            if (impute) labels.insert(none);
            p.labels.assign(labels.begin(), labels.end());
            // The binary search needs p.labels in sorted order, which the set provides. With
            // labels a and b and imputation, (missing) sorts first, so the codes are (missing) 1,
            // a 2 and b 3.
            auto code = [&](const std::string& l) {
                return static_cast<double>(std::lower_bound(p.labels.begin(), p.labels.end(), l) -
                                           p.labels.begin() + 1);
            };
            if (impute) p.missing = code(none);
            for (std::size_t i : rows) col.push_back(t.is_missing(i, j) ? NAN : code(t.text(i, j)));
        }
        // NaN is left here only under imputation, where both branches have set p.missing. Without
        // it, rows with a gap were dropped above, so the empty optional is not read.
        for (double& x : col) {
            if (std::isnan(x)) x = *p.missing;
        }
        tr.x.push_back(std::move(col));
    }
    if (m.settings.logistic > 0) {
        tr.y = class_response(t, ycol, rows, m.response_labels);
    } else {
        for (std::size_t i : rows) {
            tr.y.push_back(with_hint(t, i, ycol, [&] {
                return "; a response of labels needs a logistic fit (" + setting_text(o.host, "logistic", "1") + ")";
            }));
            // The family's limits are tested row by row while the cell is at hand, so that the
            // error can name the place and the text of the offending value.
            if (!o.family.empty()) {
                const std::string why = refused(family_of(o.family), tr.y.back());
                if (!why.empty()) throw Error(t.where(i, ycol) + ": " + t.text(i, ycol) + " is " + why);
            }
        }
    }
    for (std::size_t i : rows) {
        // Without a weights column each row weighs 1, so the check below cannot fail and wcol = -1
        // is not looked up.
        tr.w.push_back(wcol < 0 ? 1.0 : t.single(i, wcol));
        if (tr.w.back() < 0) throw Error(t.where(i, wcol) + ": a weight may not be negative");
    }
    return tr;
}

// Training rows of a data file for the figures of a stored model: rows missing the
// response, the weight or a used predictor are left out.
Training data_rows(const Model& m, const Forms& f, const Data& t, std::size_t& omitted) {
    return data_rows(m, used_vars(f), t, omitted);
}

// Codes a table through the stored model's predictors and label map, whereas training_rows builds
// them anew. vars holds predictor numbers counted from 1; gaps in other predictors do not cost a
// row. omitted is reset and then counts the rows left out.
Training data_rows(const Model& m, const std::vector<int>& vars, const Data& t, std::size_t& omitted) {
    Training d;
    const auto x = predictor_columns(m, t);
    const int ycol = t.column(m.response);
    if (ycol < 0) throw Error(t.what() + ": no response column '" + m.response + "'");
    const int wcol = m.weights.empty() ? -1 : t.column(m.weights);
    if (!m.weights.empty() && wcol < 0) {
        throw Error(t.what() + ": no weights column '" + m.weights + "'");
    }
    d.x.assign(x.size(), {});
    omitted = 0;
    for (std::size_t i = 0; i < t.rows(); ++i) {
        bool keep = !t.is_missing(i, ycol) && (wcol < 0 || !t.is_missing(i, wcol));
        for (int v : vars) keep = keep && !std::isnan(x[v - 1][i]);
        if (!keep) {
            ++omitted;
            continue;
        }
        // A NaN left at this point belongs to a predictor outside vars. It becomes 0 so that the
        // columns stay finite and equally long.
        for (std::size_t j = 0; j < x.size(); ++j) d.x[j].push_back(std::isnan(x[j][i]) ? 0.0 : x[j][i]);
        d.y.push_back(m.settings.logistic > 0 ? binary_value(m, t, i, ycol) : t.single(i, ycol));
        d.w.push_back(wcol < 0 ? 1.0 : t.single(i, wcol));
    }
    if (d.y.empty()) throw Error(t.what() + ": every row has a missing value");
    return d;
}


namespace {

// Checks the settings a fit passes on: every count the library would take as a size is
// bounded, so a mistyped count cannot ask for gigabytes.
void check_settings(const Settings& s, bool nk_given) {
    auto range = [](const char* key, long long v, long long lo, long long hi) {
        if (v < lo || v > hi) {
            throw Error("setting '" + std::string(key) + "' must lie in " + std::to_string(lo) +
                        ".." + std::to_string(hi) + ", got " + std::to_string(v));
        }
    };
    // nk is checked only when the user gave it; otherwise fit_model sets it before the library
    // runs.
    if (nk_given) range("nk", s.nk, 1, kMaxNk);
    range("mi", s.mi, 1, 1000);
    range("speed", s.speed, 1, 5);
    range("logistic", s.logistic, 0, 2);
    range("ic", s.ic, 0, 2);
    // The bound is the largest finite float, about 3.4e38. The test is written as a negated
    // comparison so that NaN, which fails every comparison, is refused too.
    auto real = [](const char* key, double v) {
        if (!(std::fabs(v) <= 0x1.fffffep127)) {
            throw Error("setting '" + std::string(key) + "' must be a finite number in single precision");
        }
    };
    real("df", s.df);
    real("fv", s.fv);
}

// Weighted held-out error of a model's settings at a given nk, fitted on the other rows:
// mean squared error, or for a logistic model the mean deviance of the probabilities.
double holdout_error(const Model& base, const Training& in, const Training& out, int nk, int threads) {
    const Library lib(threads);
    // Works on a copy, so the caller's model keeps its nk and record.
    Model m = base;
    m.settings.nk = nk;
    try {
        lib.fit(m, in);
    } catch (const Error&) {
        return NAN;  // the library refuses the rows: no verdict
    }
    const std::vector<double> p = lib.predict(m, out.x, 1);
    double loss = 0, weight = 0;
    for (std::size_t i = 0; i < out.rows(); ++i) {
        double e;
        if (m.settings.logistic > 0) {
            // The clamp keeps the logarithm finite when a log-odds is extreme. A log-odds of 0
            // gives q = 0.5 and a deviance of 1.39; a completely wrong prediction costs about 69
            // instead of infinity.
            const double q = std::clamp(logistic(p[i]), 1e-15, 1 - 1e-15);
            e = -2 * (out.y[i] > 0.5 ? std::log(q) : std::log(1 - q));
        } else {
            e = (out.y[i] - p[i]) * (out.y[i] - p[i]);
        }
        loss += out.w[i] * e;
        weight += out.w[i];
    }
    // A fold whose held-out rows all weigh 0 has no mean, so it gives NaN, the same sign as a
    // refused fit.
    return weight > 0 ? loss / weight : NAN;
}

}  // namespace

namespace {

// Mean held-out error of fits with base's settings at nk over 5 folds of every fifth row.
double cv_error(const Model& base, const Training& t, int nk, int threads) {
    // Row i is held out in fold i % 5, so rows 0, 5 and 10 belong to fold 0. There is no random
    // draw: two calls on the same rows use the same folds, and their errors for different nk can
    // be compared directly.
    double sum = 0;
    for (int k = 0; k < 5; ++k) {
        Training in, out;
        in.x.resize(t.x.size());
        out.x.resize(t.x.size());
        for (std::size_t i = 0; i < t.rows(); ++i) {
            Training& to = static_cast<int>(i % 5) == k ? out : in;
            for (std::size_t j = 0; j < t.x.size(); ++j) to.x[j].push_back(t.x[j][i]);
            to.y.push_back(t.y[i]);
            to.w.push_back(t.w[i]);
        }
        const double e = holdout_error(base, in, out, nk, threads);
        // A single fold without a figure voids the whole mean, as a mean over fewer folds would
        // not compare with one over five.
        if (std::isnan(e)) return NAN;
        sum += e;
    }
    return sum / 5;
}

}  // namespace

// Compares the model's nk with 2 * nk + 1, for example 21 with 43, and returns one warning if the
// larger lowers the held-out error by more than 2%. It costs ten fits, hence the early returns and
// the sample of rows. The model itself is not changed.
std::vector<Message> nk_check(const Model& m, const Training& t, int threads, const std::string& host) {
    const int nk = m.settings.nk, larger = std::min(2 * nk + 1, kMaxNk);
    // Nothing to compare when nk is already at the cap, and with fewer than 20 rows some fold
    // would hold out fewer than 4.
    if (larger <= nk || t.rows() < 20 || nk > kNkCheck) return {};
    Training spread;
    spread.x.resize(t.x.size());
    for (std::size_t i : sample_rows(t.rows(), kCheckRows)) {
        for (std::size_t j = 0; j < t.x.size(); ++j) spread.x[j].push_back(t.x[j][i]);
        spread.y.push_back(t.y[i]);
        spread.w.push_back(t.w[i]);
    }
    // Plain GCV fits: sample reuse's own cross-validation would repeat each fit six times.
    Model base = m;
    base.spread.reset();
    base.settings.nxv = 0;
    const double now = cv_error(base, spread, nk, threads), then = cv_error(base, spread, larger, threads);
    // Written as a negation so that a NaN on either side also means no warning.
    if (!(then < 0.98 * now)) return {};
    const bool logit = m.settings.logistic > 0;
    // The least-squares error is a mean square and is shown as its root. The 2% applies to the
    // square, so the printed RMSE figures may differ by only about 1%.
    auto figure = [&](double e) { return num(logit ? e : std::sqrt(e)); };
    return {{"warning", "nk",
             "the forward pass stopped at nk = " + std::to_string(nk) +
                 " basis functions and a larger nk helps: 5-fold cross-validated " +
                 (logit ? "deviance per row " : "RMSE ") + figure(now) + " at nk " + std::to_string(nk) +
                 ", " + figure(then) + " at nk " + std::to_string(larger) + "; fit with " +
                 setting_text(host, "nk", std::to_string(larger)) + " or more"}};
}

// Sets nk and nxv in m unless the request fixes them, and returns true only if several nk were
// compared. fit_model uses that result to skip nk_check, which would repeat the question.
bool select_model(Model& m, const Training& t, const FitRequest& o, std::vector<Message>& notes) {
    const bool small = t.rows() < kSmallFit;
    if (!o.nxv_given) m.settings.nxv = small ? 0 : 5;
    if (small) {
        if (!o.nk_given) m.settings.nk = 21;
        return false;
    }
    // The candidates: 21, 61, 201, up to a given nk and that nk itself.
    std::vector<int> nks;
    // A given nk of 100 yields 21, 61 and 100; a given 15 yields only 15, which is then used
    // without a search.
    for (int c : {21, 61, 201}) {
        if (!o.nk_given || c < o.s.nk) nks.push_back(c);
    }
    if (o.nk_given) nks.push_back(o.s.nk);
    if (nks.size() == 1) {
        m.settings.nk = nks[0];
        return false;
    }
    // On at most kSearchRows rows, evenly spread: plain GCV fits, the next candidate only
    // while the held-out error falls by more than 2%.
    const Training* rows = &t;
    Training spread;
    if (t.rows() > kSearchRows) {
        spread.x.resize(t.x.size());
        for (std::size_t i : sample_rows(t.rows(), kSearchRows)) {
            for (std::size_t j = 0; j < t.x.size(); ++j) spread.x[j].push_back(t.x[j][i]);
            spread.y.push_back(t.y[i]);
            spread.w.push_back(t.w[i]);
        }
        rows = &spread;
    }
    Model plain = m;
    // Only the copy loses nxv; m keeps the value set above for the final fit.
    plain.settings.nxv = 0;
    const bool logit = m.settings.logistic > 0;
    std::string tried;
    int chosen = nks[0];
    double best = cv_error(plain, *rows, nks[0], o.threads);
    auto figure = [&](double e) { return num(logit ? e : std::sqrt(e)); };
    tried = figure(best) + " at nk " + std::to_string(nks[0]);
    // If the first candidate has no finite error, the loop does not run and that candidate is
    // kept.
    for (std::size_t k = 1; k < nks.size() && std::isfinite(best); ++k) {
        const double e = cv_error(plain, *rows, nks[k], o.threads);
        tried += ", " + figure(e) + " at nk " + std::to_string(nks[k]);
        // The first candidate that gains too little ends the search, and larger ones are not
        // tried. From a best of 4.00 the next must be below 3.92. A NaN ends it as well. The
        // losing figure was added to tried before this test, so the note shows why the search
        // stopped.
        if (!(e < 0.98 * best)) break;
        best = e;
        chosen = nks[k];
    }
    m.settings.nk = chosen;
    notes.push_back({"note", "selection",
                     "nk " + std::to_string(chosen) + " chosen by 5-fold cross-validation of plain GCV fits (" +
                         (logit ? "deviance per row " : "RMSE ") + tried + ")"});
    return true;
}

// Refuses contradictory settings before touching the data, then builds the rows, checks the
// classes and hands over to fit_model or fit_classes. Messages collect in the result in the order
// the steps produce them, and any failure is thrown as an Error.
FitResult fit(const Data& d, const FitRequest& o) {
    check_settings(o.s, o.nk_given);
    if (!o.family.empty()) {
        family_of(o.family);
        if (o.s.logistic > 0) throw Error("a family and a logistic fit exclude each other");
    }
    if (o.intervals && (o.s.logistic > 0 || !o.family.empty())) {
        throw Error("prediction intervals need a least-squares model (no logistic fit, no family)");
    }
    if (o.na != "omit" && o.na != "fail" && o.na != "impute") {
        throw Error("setting 'na' is '" + o.na + "', not omit, fail or impute");
    }
    if (o.selection != "auto" && o.selection != "gcv") {
        throw Error("setting 'selection' is '" + o.selection + "', not auto or gcv");
    }
    FitResult r;
    Model& m = r.model;
    m.settings = o.s;
    Omitted om;
    Training tr = training_rows(d, m, o, om);
    if (om.rows > 0) {
        r.omitted = om.text();
        r.messages.push_back({"note", "missing", d.what() + ": " + r.omitted});
    }
    if (m.settings.logistic > 0) {
        // A class of no weight has no model: the fit would be a constant of -inf log-odds.
        const std::size_t k = std::max<std::size_t>(2, m.response_labels.size());
        // tr.y holds class indices here, 0 and 1 or up to the number of labels less one, so it can
        // index the weights. The size is at least 2 because a plain 0/1 response leaves
        // response_labels empty.
        std::vector<double> weight(k, 0.0);
        for (std::size_t i = 0; i < tr.rows(); ++i) weight[static_cast<std::size_t>(tr.y[i])] += std::max(tr.w[i], 0.0);
        for (std::size_t c = 0; c < k; ++c) {
            if (!(weight[c] > 0)) {
                throw Error("class " + (m.response_labels.empty() ? std::to_string(c) : m.response_labels[c]) +
                            " has no row of positive weight: a logistic fit needs rows of every class");
            }
        }
    }
    if (m.response_labels.size() > 2) {
        if (!o.family.empty()) throw Error("a family and a logistic fit exclude each other");
        fit_classes(m, tr, o, r.messages);
    } else {
        fit_model(m, tr, o, r.messages);
    }
    // The rows are moved, not copied, so this has to follow the last use of tr. Reports without a
    // data file take their figures from these rows.
    if (o.keep_data) m.training = std::move(tr);
    return r;
}

// The steps depend on each other: nk must be chosen before the library fit, the family refit and
// the intervals build on the fitted basis, and the notes describe the finished model. tr must hold
// at least one row, since the constant check reads the first response.
void fit_model(Model& m, const Training& tr, const FitRequest& o, std::vector<Message>& messages) {
    bool searched = false;
    if (o.selection == "gcv") {
        if (!o.nk_given) m.settings.nk = default_nk(m.predictors.size());
    } else {
        searched = select_model(m, tr, o, messages);
    }
    Library(o.threads).fit(m, tr);
    for (const std::string& w : precision_warnings(m, tr)) messages.push_back({"warning", "precision", w});
    if (!o.family.empty()) {
        // The basis the least-squares fit chose, its coefficients refitted under the family.
        const Family fam = family_of(o.family);
        const Forms ls = read_forms(m, "the fitted model");
        // The two forms have different basis functions, so each gets coefficients of its own from
        // its own design matrix.
        m.glm_linear = irls(fam, design(ls, 1, tr.x), tr.y, tr.w).coef;
        m.glm_cubic = irls(fam, design(ls, 2, tr.x), tr.y, tr.w).coef;
        m.family = o.family;
    }
    if (o.intervals) fit_spread(Library(o.threads), m, read_forms(m, "the fitted model"), tr);
    const Forms f = read_forms(m, "the fitted model");
    const bool constant = std::all_of(tr.y.begin(), tr.y.end(), [&](double v) { return v == tr.y[0]; });
    if (constant) {
        // Whatever the forward pass found fits noise of rounding: say what the data are.
        messages.push_back({"warning", "constant",
                            "the response is constant (" + m.response + " = " + shortest(tr.y[0]) +
                                " on every row): the model is that constant"});
    } else {
        // A constant response is reported alone above; the remaining notes are made only when the
        // response varies. Status 1 and 8 already explain a constant model, so the message about
        // no term is for a fit that returned normally with no terms.
        if (m.status == 1 || m.status == 8) {
            messages.push_back({"warning", "status", status_text(m.status)});
        } else if (f.linear.empty()) {
            messages.push_back({"warning", "status",
                                "no term entered the model (" + std::to_string(tr.rows()) +
                                    " rows): it is the constant"});
        }
        for (Message& w : fit_notes(m, f, tr, o.host)) messages.push_back(std::move(w));
        // Where the selection compared several nk it has already checked whether a larger helps.
        if (f.forward >= f.nk && f.nk > 0 && !searched) {
            // Reached only if the forward pass filled its nk, as otherwise the limit did not bind
            // and a larger one is not worth the extra fits.
            for (Message& w : nk_check(m, tr, o.threads, o.host)) messages.push_back(std::move(w));
        }
        if (m.settings.logistic > 0) {
            const Library lib(o.threads);
            for (Message& w : logistic_notes(m, f, tr, lib.predict(m, tr.x, 1))) {
                messages.push_back(std::move(w));
            }
        }
    }
}

// A given table takes precedence over the rows stored in the model. The returned pointer refers to
// holder or to m.training, so both must outlive its use. It is null when there is neither a table
// nor stored rows.
const Training* figure_rows(const Model& m, const std::vector<int>& vars, const Data* d, Training& holder,
                            std::size_t& omitted) {
    omitted = 0;
    if (d) {
        holder = data_rows(m, vars, *d, omitted);
        return &holder;
    }
    return m.training && m.training->rows() > 0 ? &*m.training : nullptr;
}

bool prediction_ok(const Model& m, double v) {
    // A logistic model's log-odds may be infinite (a class that never occurs), never NaN.
    return m.settings.logistic > 0 ? !std::isnan(v) : std::isfinite(v);
}

// Predicts the complete rows in one packed block and spreads the results back, so the output has
// one value per row of d and NaN where a used predictor is missing. Values are on the model's own
// scale: log-odds for a logistic model, the linear predictor for a family. messages, complete,
// intervals and columns may be null; columns spares reading the table again and must match d row
// for row.
std::vector<double> predict_rows(const Library& lib, const Model& m, const Forms& f, const Data& d,
                                 int form, std::vector<Message>* messages,
                                 std::vector<char>* complete, double level, Intervals* intervals,
                                 const std::vector<std::vector<double>>* columns) {
    std::vector<std::string> notes;
    std::vector<std::vector<double>> read;
    if (!columns) read = predictor_columns(m, d, messages ? &notes : nullptr);
    const auto& x = columns ? *columns : read;
    if (messages) {
        for (const std::string& n : notes) messages->push_back({"warning", "unseen", n});
    }
    const std::vector<int> vars = used_vars(f);
    const std::size_t n = d.rows();
    std::vector<char> keep(n, 1);
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < n; ++i) {
        for (int v : vars) keep[i] = keep[i] && !std::isnan(x[v - 1][i]);
        dropped += keep[i] ? 0 : 1;
    }
    std::vector<std::vector<double>> rows(x.size());
    for (std::size_t j = 0; j < x.size(); ++j) {
        rows[j].reserve(n - dropped);
        for (std::size_t i = 0; i < n; ++i) {
            // A missing value of a predictor no term uses changes nothing.
            if (keep[i]) rows[j].push_back(std::isnan(x[j][i]) ? 0.0 : x[j][i]);
        }
    }
    const auto fv = m.family.empty() ? lib.predict(m, rows, form) : glm_link(m, f, form, rows);
    if (intervals) {
        const Intervals in = predict_intervals(lib, m, f, rows, form, level);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        *intervals = {std::vector<double>(n, nan), std::vector<double>(n, nan),
                      std::vector<double>(n, nan), std::vector<double>(n, nan)};
        // i runs over the table and k over the packed results. With keep 1, 0, 1 the results 0 and
        // 1 go to rows 0 and 2, and row 1 keeps its NaN.
        for (std::size_t i = 0, k = 0; i < n; ++i) {
            if (!keep[i]) continue;
            intervals->fit[i] = in.fit[k];
            intervals->se[i] = in.se[k];
            intervals->lower[i] = in.lower[k];
            intervals->upper[i] = in.upper[k];
            ++k;
        }
    }
    if (dropped > 0 && messages) {
        messages->push_back({"note", "missing", d.what() + ": " + std::to_string(dropped) + " of " +
                                         std::to_string(n) +
                                         " rows miss a predictor the model uses; their "
                                         "predictions are empty"});
    }
    std::vector<double> out(n, std::numeric_limits<double>::quiet_NaN());
    std::size_t k = 0, failed = 0, first = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!keep[i]) continue;
        out[i] = fv[k++];
        // The counter is raised only when the check fails, so first holds the first failing row
        // and later failures leave it alone.
        if (!prediction_ok(m, out[i]) && failed++ == 0) first = i;
    }
    if (failed > 0 && messages) {
        messages->push_back(
            {"warning", "nonfinite",
             d.what() + ": " + std::to_string(failed) + " of " + std::to_string(n) +
                 " rows with every predictor the model uses give a prediction that is not a "
                 "finite number (first " + d.row_name(first) +
                 "): their values lie so far outside the training data that the model's "
                 "terms overflow"});
    }
    // keep is moved out, so this must stay after the loops that read it.
    if (complete) *complete = std::move(keep);
    return out;
}

// Gives the mean of the response for a family, where predict_rows stops at the linear predictor. A
// logistic model still gives log-odds. There is no handling of gaps here, so x should come already
// filled.
std::vector<double> model_values(const Library& lib, const Model& m, const Forms& f,
                                 const std::vector<std::vector<double>>& x, int form) {
    if (m.family.empty()) return lib.predict(m, x, form);
    std::vector<double> v = glm_link(m, f, form, x);
    const Family fam = family_of(m.family);
    for (double& e : v) e = mean_of(fam, e);
    return v;
}

// Chooses the report by the kind of model: several classes, a family, or a single least-squares or
// logistic model. Figures come from d if given, otherwise from the rows stored in the model; with
// neither, the last kind is printed without figures.
std::string report_text(const Library& lib, const Model& m, const Data* d) {
    if (several(m)) return class_report(lib, m, d);
    const Forms f = read_forms(m, m.source.empty() ? "the model" : m.source);
    Training holder;
    std::size_t omitted = 0;
    const Training* t = figure_rows(m, used_vars(f), d, holder, omitted);
    std::ostringstream out;
    if (!m.family.empty()) {
        print_glm_report(out, m, f, t, d ? d->what() : "", omitted);
        return out.str();
    }
    if (!t) {
        print_report(out, m, f, nullptr);
        return out.str();
    }
    // Both forms are predicted on the same rows, so the report can set their figures side by side.
    Figures fig = figures(m, f, *t, lib.predict(m, t->x, 1), lib.predict(m, t->x, 2));
    if (d) fig.source = d->what();
    fig.omitted = omitted;
    print_report(out, m, f, &fig);
    return out.str();
}

// Passes no table, so the figures rest on the training rows kept in the model and are absent if
// they were not kept. The sentence on omitted rows is added here because those kept rows no longer
// show what was left out.
std::string fit_report(const Library& lib, const Model& m, const std::string& omitted) {
    std::string text = report_text(lib, m, nullptr);
    if (!omitted.empty()) text += "\n" + omitted + "\n";
    return text;
}

}  // namespace spline
