/*
 * Computes the fit figures of a spline model on a data set, derives warnings about doubtful fits,
 * and prints both model forms with those figures as text. figures gathers the numbers for an
 * ordinary or logistic model and print_report lays them out; glm_figures and print_glm_report do
 * the same for a model whose coefficients were refitted under a family. groups ties the two
 * together: figures stores its per-group results by position in that list, and print_report
 * rebuilds the list to label them, so both need the same Forms. The variable importances and the
 * GCV without a group come from refit_rss, which solves a fresh least squares problem on a subset
 * of the linear form's terms.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include <Eigen/Dense>

#include "glm.h"

namespace spline {

// A very negative eta makes the exponential infinite and the result 0; a very large one gives 1.
// NaN passes through, which auc relies on to notice it.
double logistic(double eta) { return 1.0 / (1.0 + std::exp(-eta)); }

namespace {

// f must hold exactly one conversion for a double; text beyond 63 characters is cut off.
std::string fmt(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// vars are 1-based predictor numbers, hence the v - 1.
std::string var_names(const Model& m, const std::vector<int>& vars) {
    std::string s;
    for (int v : vars) s += (s.empty() ? "" : " ") + m.predictors[v - 1].name;
    return s.empty() ? "(none)" : s;
}

// Weighted R^2 of fitted values against y: 1 - RSS / TSS.
double r2(const Training& t, const std::vector<double>& fit, double& rss_out) {
    double sw = 0, sy = 0;
    for (std::size_t i = 0; i < t.rows(); ++i) {
        sw += t.w[i];
        sy += t.w[i] * t.y[i];
    }
    const double mean = sy / sw;
    double tss = 0, rss = 0;
    for (std::size_t i = 0; i < t.rows(); ++i) {
        tss += t.w[i] * (t.y[i] - mean) * (t.y[i] - mean);
        rss += t.w[i] * (t.y[i] - fit[i]) * (t.y[i] - fit[i]);
    }
    // The residual sum is handed back undivided, because figures also needs it for the RMSE and
    // the GCV.
    rss_out = rss;
    // A constant response has no spread to explain and gets 0. The value is negative when the fit
    // does worse than the weighted mean.
    return tss > 0 ? 1 - rss / tss : 0.0;
}

// Weighted standard deviation of a column over the training rows.
double wsd(const Training& t, const std::vector<double>& c) {
    double sw = 0, s = 0;
    for (std::size_t i = 0; i < t.rows(); ++i) {
        sw += t.w[i];
        s += t.w[i] * c[i];
    }
    const double mean = s / sw;
    double ss = 0;
    for (std::size_t i = 0; i < t.rows(); ++i) ss += t.w[i] * (c[i] - mean) * (c[i] - mean);
    // The divisor is the total weight, with no correction for the estimated mean.
    return std::sqrt(std::max(ss / sw, 0.0));
}

// Deviance and accuracy of probabilities p for 0/1 labels y.
void classify(const Training& t, const std::vector<double>& p, double& dev, double& acc) {
    double sw = 0, right = 0;
    dev = 0;
    for (std::size_t i = 0; i < t.rows(); ++i) {
        // q is the probability given to the label that occurred: p 0.8 gives 0.8 for label 1 and
        // 0.2 for label 0.
        const double q = t.y[i] > 0.5 ? p[i] : 1 - p[i];
        // The floor keeps a certain but wrong prediction finite: it costs about 1382 per unit of
        // weight instead of infinity.
        dev -= 2 * t.w[i] * std::log(std::max(q, 1e-300));
        // A probability of exactly 0.5 counts as predicting label 1.
        right += ((p[i] >= 0.5) == (t.y[i] > 0.5)) ? t.w[i] : 0.0;
        sw += t.w[i];
    }
    acc = sw > 0 ? right / sw : 0.0;
}

}  // namespace

// Weighted area under the ROC curve: the share of positive-negative pairs in which the positive
// scores higher, a tie counting half. NaN scores must be turned away first, since NaN equals
// nothing, itself included: the run loop below would never advance past one, and the sort would
// have no valid order.
double auc(const std::vector<double>& y, const std::vector<double>& w, const std::vector<double>& p) {
    // A score that is not a number has no rank.
    if (std::any_of(p.begin(), p.end(), [](double v) { return std::isnan(v); })) return std::nan("");
    std::vector<std::size_t> order(p.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return p[a] < p[b]; });
    // Sweep upward through runs of tied scores: each positive beats the negatives below.
    double neg = 0, pos = 0, sum = 0;
    // Traced with unit weights: scores 0.2 (negative), 0.5 (one of each) and 0.9 (positive) add 0,
    // then 1 * (1 + 0.5) = 1.5, then 1 * 2 = 2, and 3.5 over 2 * 2 pairs is 0.875.
    for (std::size_t k = 0; k < order.size();) {
        std::size_t e = k;
        double rn = 0, rp = 0;
        while (e < order.size() && p[order[e]] == p[order[k]]) {
            (y[order[e]] > 0.5 ? rp : rn) += w[order[e]];
            ++e;
        }
        // Must come before neg takes in this run's negatives, or tied ones would count in full as
        // well as by half.
        sum += rp * (neg + rn / 2);
        neg += rn;
        pos += rp;
        k = e;
    }
    // With only one class present there are no pairs to compare, so the result is NaN.
    return pos > 0 && neg > 0 ? sum / (pos * neg) : std::nan("");
}

// The fit's charge per knot is df times the mean relative charge of the predictors that
// vary: 1 for a full one, 2/3 additive, 1/3 linear; at most 2/3 when mi is 1; 1/3 alone.
double relative_charge(const Model& m, const Training& t) {
    int nv = 0;
    float rel = 0.0f;
    for (std::size_t j = 0; j < m.predictors.size(); ++j) {
        const auto& c = t.x[j];
        // Values are compared in model units and as floats, so a column whose differences vanish
        // at float precision counts as constant.
        const float first = static_cast<float>(m.x_units[j].to_model(c.empty() ? 0 : c[0]));
        bool varies = false;
        for (double v : c) varies = varies || static_cast<float>(m.x_units[j].to_model(v)) != first;
        // A constant predictor adds neither to the sum nor to the count, so it does not pull the
        // mean down.
        if (!varies) continue;
        ++nv;
        const int role = std::abs(m.predictors[j].lx);
        float cj = role == 1 ? 1.0f : (role == 2 ? 0.666667f : 0.333333f);
        // A full and a linear predictor average (1 + 1/3) / 2 = 2/3; with mi 1 the full one drops
        // to 2/3 and the average to 1/2.
        if (m.settings.mi == 1) cj = std::min(cj, 0.666667f);
        rel += cj;
    }
    if (nv == 1) rel = 0.333333f;
    return nv > 0 ? rel / static_cast<float>(nv) : std::nan("");
}

// Works back from the charge per term stored in the forms to the charge per knot. The excess of
// that charge over 1 is multiplied by the rank of the forward basis, then divided by the
// iterations and by the relative charge. A charge of 4, rank 8, 10 iterations and a relative
// charge of 2/3 give 3 * 8 / 10 / (2/3) = 3.6. NaN means it cannot be derived.
double used_charge(const Model& m, const Forms& f, const Training& t) {
    const Eigen::Index n = static_cast<Eigen::Index>(t.rows());
    const Eigen::Index k = static_cast<Eigen::Index>(f.forward_terms.size());
    if (k == 0 || f.iterations == 0 || n == 0) return std::nan("");
    // Weighted basis columns about their weighted means, as the fit's cross products.
    Eigen::MatrixXd a(n, k);
    double sw = 0;
    for (double w : t.w) sw += w;
    for (Eigen::Index j = 0; j < k; ++j) {
        double mean = 0;
        for (Eigen::Index i = 0; i < n; ++i) {
            a(i, j) = basis_value(f, f.forward_terms[j], t.x, static_cast<std::size_t>(i));
            mean += t.w[i] * a(i, j);
        }
        mean /= sw;
        // Centering takes the constant out of the columns, so the rank does not count the
        // intercept; the root of the weight makes products of two columns weighted cross products.
        for (Eigen::Index i = 0; i < n; ++i) a(i, j) = std::sqrt(t.w[i]) * (a(i, j) - mean);
    }
    Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(a);
    // Pivots smaller than a millionth of the largest count as zero, so nearly dependent basis
    // columns do not raise the rank.
    qr.setThreshold(1e-6);
    const double r = static_cast<double>(qr.rank());
    // Rank 0 means that no forward term varies over these rows.
    if (r == 0) return std::nan("");
    return (static_cast<double>(f.charge) - 1) * r / f.iterations / relative_charge(m, t);
}

// Both checks apply only when sample reuse chose the charge and the model has terms, and both can
// fire at once. host only decides how the df option is spelled in the message.
std::vector<Message> fit_notes(const Model& m, const Forms& f, const Training& t, const std::string& host) {
    std::vector<Message> out;
    if (m.settings.nxv != 0 && !f.linear.empty()) {
        const double c = used_charge(m, f, t);
        const double params = 1 + static_cast<double>(f.linear.size()) * f.charge;
        // A NaN from used_charge fails this comparison and so gives no warning.
        if (c < 0) {
            out.push_back({"warning", "charge", "sample reuse chose a charge per knot below 0 (" + num(c) +
                          "): the model's GCV rewards knots; compare with a fit at a given " +
                              (host == "cli" ? "--df" : "df")});
        }
        // For 10 terms a charge of 0.8 gives 1 + 8 = 9 parameters and warns; 0.95 gives 10.5 and
        // does not.
        if (params <= static_cast<double>(f.linear.size())) {
            out.push_back({"warning", "charge", "the effective parameters (" + num(params) +
                          ") are at or below the number of terms (" +
                          std::to_string(f.linear.size()) + "): the GCV is not to be trusted"});
        }
    }
    return out;
}

// Warns when the log-odds eta, one per training row, split the two classes completely or grow
// beyond kWildLogOdds. Returns nothing when neither holds.
std::vector<Message> logistic_notes(const Model& m, const Forms& f, const Training& t,
                                    const std::vector<double>& eta) {
    std::vector<Message> out;
    double lo0 = INFINITY, hi0 = -INFINITY, lo1 = INFINITY, lo = INFINITY, hi = -INFINITY;
    std::size_t wild = 0, rows = 0;
    for (std::size_t i = 0; i < t.rows(); ++i) {
        // Rows without positive weight did not shape the fit, and a NaN would spoil the
        // comparisons; neither enters the row count quoted in the message.
        if (!(t.w[i] > 0) || std::isnan(eta[i])) continue;
        ++rows;
        const double e = eta[i];
        if (t.y[i] > 0.5) {
            lo1 = std::min(lo1, e);
        } else {
            lo0 = std::min(lo0, e);
            hi0 = std::max(hi0, e);
        }
        lo = std::min(lo, e);
        hi = std::max(hi, e);
        if (std::fabs(e) > kWildLogOdds) ++wild;
    }
    // A class with no usable row leaves its minimum at infinity, and separation needs both
    // classes.
    const bool both = std::isfinite(lo1) && std::isfinite(lo0);
    // Strict, so a tie between the classes is not separation. Label 0 reaching up to -3 and label
    // 1 starting at 2 is: 2 > -3.
    const bool separated = both && lo1 > hi0 && !f.linear.empty();
    if (!separated && wild == 0) return out;
    // The terms whose contributions spread furthest on the training rows.
    std::vector<std::pair<double, std::size_t>> spread;
    for (std::size_t k = 0; k < f.linear.size(); ++k) {
        std::vector<double> c(t.rows());
        // The contribution of one term alone on each row; a term with a wide spread drives the
        // extreme log-odds.
        for (std::size_t i = 0; i < t.rows(); ++i) c[i] = term_value(f, f.linear[k], t.x, i);
        spread.emplace_back(wsd(t, c), k);
    }
    // Terms of equal spread stay in model order, which keeps the message reproducible.
    std::stable_sort(spread.begin(), spread.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string terms;
    for (std::size_t k = 0; k < spread.size() && k < 3; ++k) {
        terms += (k ? "; " : "") + formula(m, f, f.linear[spread[k].second]);
    }
    // The verb follows the sentence it joins: "and 5 of 40 training rows have log-odds beyond"
    // after a separation, "the logistic fit has 5 of 40 training rows with log-odds beyond"
    // otherwise.
    const std::string beyond = wild == 0 ? ""
        : std::to_string(wild) + " of " + std::to_string(rows) + " training rows" +
              (separated ? " have" : " with") + " log-odds beyond " + num(kWildLogOdds) + " in size (from " +
              num(lo) + " to " + num(hi) + ")";
    std::string text;
    if (separated) {
        // Index 1 holds the label of the class coded 1; without labels the code itself is shown.
        const std::string one = m.response_labels.empty() ? "1" : m.response_labels[1];
        text = "the logistic fit separates the training classes: every row of " + m.response + " = " +
               one + " has higher log-odds than every other row";
        if (wild > 0) text += ", and " + beyond;
    } else {
        text = "the logistic fit has " + beyond;
    }
    text += ". Its probabilities there are 0 or 1 and its largest terms (" + terms +
            ") are not determined by the data: use a smaller nk, mi 1" +
            (m.settings.nxv != 0 ? std::string(" or a given larger df without sample reuse")
                                 : std::string(", a larger df or sample reuse (nxv 5)"));
    out.push_back({"warning", "separation", text});
    return out;
}

// Collects linear and cubic terms that use the same set of variables. A group may have terms of
// one form only, and its lists hold 0-based positions in f.linear and f.cubic. The sets {1,2},
// {3}, {1} come out as {1}, {3}, {1,2}.
std::vector<Group> groups(const Forms& f) {
    std::map<std::vector<int>, Group> by;
    for (std::size_t k = 0; k < f.linear.size(); ++k) {
        const auto v = f.linear[k].vars();
        by[v].vars = v;
        by[v].linear.push_back(static_cast<int>(k));
    }
    for (std::size_t k = 0; k < f.cubic.size(); ++k) {
        const auto v = f.cubic[k].vars();
        by[v].vars = v;
        by[v].cubic.push_back(static_cast<int>(k));
    }
    std::vector<Group> out;
    for (auto& [k, g] : by) out.push_back(g);
    // Main effects first, then by order, each in variable order (the map's order).
    std::stable_sort(out.begin(), out.end(),
                     [](const Group& a, const Group& b) { return a.vars.size() < b.vars.size(); });
    return out;
}

// Mean squared error inflated by the parameters spent: rss 50, w 100, neff 100 and c 20 give 0.5 /
// 0.8^2 = 0.78. The value grows without bound as c nears neff.
double gcv(double rss, double w, double neff, double c) {
    const double d = 1 - c / neff;
    return (rss / w) / (d * d);
}

// Fits a constant and the chosen linear-form terms to t.y by weighted least squares and returns
// the weighted residual sum. terms holds 0-based positions in f.linear; an empty list leaves the
// constant alone. The stored coefficients play no part, and for a logistic model this is still
// least squares on the labels.
double refit_rss(const Forms& f, const Training& t, const std::vector<int>& terms) {
    const Eigen::Index n = static_cast<Eigen::Index>(t.rows());
    const Eigen::Index k = static_cast<Eigen::Index>(terms.size());
    Eigen::MatrixXd a(n, k + 1);
    Eigen::VectorXd b(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        // Scaling a row by the root of its weight turns the weighted problem into an ordinary one;
        // a negative weight is taken as 0, so the root stays real.
        const double s = std::sqrt(std::max(t.w[i], 0.0));
        a(i, 0) = s;
        for (Eigen::Index j = 0; j < k; ++j) {
            const LinearTerm& term = f.linear[terms[j]];
            a(i, j + 1) = s * basis_value(f, term, t.x, static_cast<std::size_t>(i));
        }
        b(i) = s * t.y[i];
    }
    // Column pivoting copes with dependent columns, which a subset of basis functions can contain.
    const Eigen::VectorXd coef = a.colPivHouseholderQr().solve(b);
    return (a * coef - b).squaredNorm();
}

// Expects both fits with one value per row of t, as log-odds when the model is logistic.
Figures figures(const Model& m, const Forms& f, const Training& t,
                const std::vector<double>& fit_linear, const std::vector<double>& fit_cubic) {
    Figures fig;
    fig.n = t.rows();
    double w2 = 0;
    for (double w : t.w) {
        fig.w += w;
        w2 += w * w;
    }
    // Equal weights give neff = n, whatever their size; weights 1, 1, 2 give 16 / 6 = 2.67.
    fig.neff = fig.w * fig.w / w2;
    const bool logit = m.settings.logistic > 0;
    auto scale = [&](std::vector<double> v) {
        if (logit) {
            for (double& e : v) e = logistic(e);
        }
        return v;
    };
    double rss = 0, rssc = 0;
    // For a logistic model the fits become probabilities here, so the R^2, the RMSE and the GCV
    // below compare probabilities with 0/1 labels.
    const auto pl = scale(fit_linear), pc = scale(fit_cubic);
    fig.r2_linear = r2(t, pl, rss);
    fig.r2_cubic = r2(t, pc, rssc);
    // A form without terms explains nothing: its R^2 is 0, not the rounding of 1 - RSS/TSS.
    if (f.linear.empty()) fig.r2_linear = 0;
    if (f.cubic.empty()) fig.r2_cubic = 0;
    fig.rmse_linear = std::sqrt(rss / fig.w);
    fig.rmse_cubic = std::sqrt(rssc / fig.w);
    if (logit) {
        classify(t, pl, fig.dev_linear, fig.acc_linear);
        classify(t, pc, fig.dev_cubic, fig.acc_cubic);
        fig.auc_linear = auc(t.y, t.w, pl);
        fig.auc_cubic = auc(t.y, t.w, pc);
    }
    fig.params = 1 + static_cast<double>(f.linear.size()) * f.charge;
    fig.gcv = gcv(rss, fig.w, fig.neff, fig.params);
    if (m.settings.nxv != 0) fig.charge = used_charge(m, f, t);

    // The order of groups(f) fixes the positions in sd_linear, sd_cubic and gcv_without.
    for (const Group& g : groups(f)) {
        std::vector<double> cl(t.rows(), 0.0), cc(t.rows(), 0.0);
        for (std::size_t i = 0; i < t.rows(); ++i) {
            for (int k : g.linear) cl[i] += term_value(f, f.linear[k], t.x, i);
            for (int k : g.cubic) cc[i] += term_value(f, f.cubic[k], t.x, i);
        }
        fig.sd_linear.push_back(wsd(t, cl));
        fig.sd_cubic.push_back(wsd(t, cc));
    }
    std::vector<int> all(f.linear.size());
    for (std::size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int>(k);
    for (const Group& g : groups(f)) {
        std::vector<int> keep;
        for (int k : all) {
            if (std::find(g.linear.begin(), g.linear.end(), k) == g.linear.end()) keep.push_back(k);
        }
        // The parameter count shrinks with the dropped terms, so the GCV can fall when a group was
        // not worth its charge.
        const double c = 1 + static_cast<double>(keep.size()) * f.charge;
        fig.gcv_without.push_back(gcv(refit_rss(f, t, keep), fig.w, fig.neff, c));
    }

    // Importance: drop the terms that involve a variable, refit the rest.
    const double rss0 = refit_rss(f, t, all);
    const double gcv0 = gcv(rss0, fig.w, fig.neff, fig.params);
    std::vector<double> drss, dgcv;
    for (int v = 1; v <= f.p; ++v) {
        std::vector<int> keep;
        for (int k : all) {
            const auto vars = f.linear[k].vars();
            // binary_search needs the variable numbers in ascending order.
            if (!std::binary_search(vars.begin(), vars.end(), v)) keep.push_back(k);
        }
        Importance imp;
        imp.var = v;
        imp.terms = static_cast<int>(all.size() - keep.size());
        double r = 0, g = 0;
        // A variable in no term keeps zero importance without a refit.
        if (imp.terms > 0) {
            const double rv = refit_rss(f, t, keep);
            const double c = 1 + static_cast<double>(keep.size()) * f.charge;
            // Dropping terms cannot lower the least squares residual except by rounding, which the
            // 0 removes. The GCV can truly fall, and that too counts as no importance.
            r = std::max(rv - rss0, 0.0);
            g = std::max(gcv(rv, fig.w, fig.neff, c) - gcv0, 0.0);
        }
        imp.rss = r;
        imp.gcv = g;
        fig.importance.push_back(imp);
    }
    // Each measure is scaled by its own largest value: rises of 40, 10 and 0 become 100, 25 and 0.
    // If all are 0 they stay 0.
    double mr = 0, mg = 0;
    for (const Importance& i : fig.importance) {
        mr = std::max(mr, i.rss);
        mg = std::max(mg, i.gcv);
    }
    for (Importance& i : fig.importance) {
        i.rss = mr > 0 ? 100 * i.rss / mr : 0;
        i.gcv = mg > 0 ? 100 * i.gcv / mg : 0;
    }
    // Ties on both measures keep predictor order.
    std::stable_sort(fig.importance.begin(), fig.importance.end(),
                     [](const Importance& a, const Importance& b) {
                         if (a.rss != b.rss) return a.rss > b.rss;
                         return a.gcv > b.gcv;
                     });
    return fig;
}

namespace {

// The header, the settings and both forms as formulas.
void print_forms(std::ostream& out, const Model& m, const Forms& f) {
    const Settings& s = m.settings;
    out << "Model of " << m.response;
    // Index 1 is the class the model predicts, set against all the others.
    if (!m.classes.empty()) out << " = " << m.response_labels[1] << " against the rest";
    out << " on " << m.predictors.size() << " predictors";
    if (!m.weights.empty()) out << ", weights " << m.weights;
    out << (s.logistic > 0 ? " (logistic: values are log-odds)" : "");
    if (!m.family.empty()) {
        out << " (family " << m.family
            << (m.family == "binomial" ? ": values are log-odds)" : ": values are logs of the mean)");
    }
    out << "\n";
    out << "settings: nk " << s.nk << ", mi " << s.mi << ", df " << num(s.df) << ", speed "
        << s.speed << ", logistic " << s.logistic << ", nxv " << s.nxv << ", seed " << s.seed
        << ", fv " << num(s.fv) << ", ic " << s.ic << ", ms " << s.ms << "\n";
    if (m.status == 1) out << "note: no predictor could enter; the model is the constant\n";
    if (m.status == 8) out << "note: the cubic form was not finite on the training rows; it is the constant\n";

    // A moved response's constant resolves a millionth of its span; one left as the library
    // holds it prints as a knot does.
    const int digits = f.y.identity() ? 6 : 7;
    auto constant = [&](float c) { return resolved(f.y.to_user(c), f.y_span, digits, f.y); };
    out << "\nPiecewise-linear form\n  " << constant(f.lin0) << "\n";
    bool linear_only = false;
    for (const LinearTerm& t : f.linear) {
        out << "  " << formula(m, f, t) << "\n";
        // The footnote is needed once any term of the linear form uses a predictor with lx of 3 or
        // -3.
        for (int v : t.vars()) linear_only = linear_only || std::abs(m.predictors[v - 1].lx) == 3;
    }
    if (linear_only) {
        out << "  (x - t) of a predictor given as linear is 0 below its training minimum t\n";
    }
    out << "\nPiecewise-cubic form\n  " << constant(f.cub0) << "\n";
    for (const CubicTerm& t : f.cubic) out << "  " << formula(m, f, t) << "\n";
}

}  // namespace

// Returns a copy of the forms carrying the refitted coefficients. Those are in user units, while
// the forms hold library units that print_forms converts on output, so they are converted back
// first. Element 0 of glm_linear and glm_cubic is the constant and element k + 1 belongs to term
// k.
Forms refitted(const Model& m, const Forms& f) {
    Forms g = f;
    auto lib = [&](double user, double scales) {
        // A term's slope takes the product of its predictors' scales over the response scale: 3
        // with predictor scales 2 and 5 and response scale 6 becomes 3 * 10 / 6 = 5. The response
        // shift concerns the constant only.
        return static_cast<float>(user * scales / f.y.scale);
    };
    g.lin0 = static_cast<float>((m.glm_linear[0] - f.y.shift) / f.y.scale);
    g.cub0 = static_cast<float>((m.glm_cubic[0] - f.y.shift) / f.y.scale);
    for (std::size_t k = 0; k < g.linear.size(); ++k) {
        double sc = 1;
        for (const Factor& fa : g.linear[k].chain) {
            // A categorical factor has no unit, so it adds no scale.
            if (!fa.categorical) sc *= f.x[fa.hinge.var - 1].scale;
        }
        g.linear[k].coef = lib(m.glm_linear[k + 1], sc);
    }
    for (std::size_t k = 0; k < g.cubic.size(); ++k) {
        double sc = 1;
        for (const CubicFactor& c : g.cubic[k].factors) sc *= f.x[c.var - 1].scale;
        g.cubic[k].coef = lib(m.glm_cubic[k + 1], sc);
    }
    return g;
}

// Deviances of both forms under the model's family, beside that of a constant mean.
GlmFigures glm_figures(const Model& m, const Forms& f, const Training& t) {
    const Family fam = family_of(m.family);
    GlmFigures g;
    g.n = t.rows();
    std::vector<double> mu[2];
    for (int form = 1; form <= 2; ++form) {
        mu[form - 1] = glm_link(m, f, form, t.x);
        // glm_link returns values on the link scale, while deviance takes means.
        for (double& e : mu[form - 1]) e = mean_of(fam, e);
    }
    g.deviance_linear = deviance(fam, t.y, t.w, mu[0]);
    g.deviance_cubic = deviance(fam, t.y, t.w, mu[1]);
    double sw = 0, swy = 0;
    for (std::size_t i = 0; i < t.rows(); ++i) {
        sw += t.w[i];
        swy += t.w[i] * t.y[i];
    }
    // The weighted mean of the response is the prediction of a model without terms.
    g.null_deviance = deviance(fam, t.y, t.w, std::vector<double>(t.rows(), swy / sw));
    return g;
}

// A null t prints the forms only. An empty source means the training data; omitted is shown only
// with a named source.
void print_glm_report(std::ostream& out, const Model& m, const Forms& f, const Training* t,
                      const std::string& source, std::size_t omitted) {
    print_forms(out, m, refitted(m, f));
    if (!t) {
        out << "\n(no training data in the model file: give --data for the fit figures)\n";
        return;
    }
    const GlmFigures g = glm_figures(m, f, *t);
    if (source.empty()) {
        out << "\nFit on the training data (" << g.n << " rows)\n";
    } else {
        out << "\nFigures on the rows of " << source << " (" << g.n << " rows";
        if (omitted > 0) out << "; " << omitted << " left out for missing values";
        out << ")\n";
    }
    out << "  terms " << f.linear.size() << ", coefficients refitted under the " << m.family
        << " family by iteratively reweighted least squares\n";
    out << "  deviance linear form " << fmt("%.6g", g.deviance_linear) << ", cubic form "
        << fmt("%.6g", g.deviance_cubic) << "\n";
    out << "  null deviance " << fmt("%.6g", g.null_deviance) << "\n";
    // Near 0 the form explains almost all the deviance; at 1 it does no better than the constant
    // mean.
    out << "  deviance / null deviance linear form " << fmt("%.4f", g.deviance_linear / g.null_deviance)
        << ", cubic form " << fmt("%.4f", g.deviance_cubic / g.null_deviance) << "\n";
}

// A null fig prints the forms only. For rows other than the training data, the GCV, the effective
// parameters and the GCV columns are left out, since they judge the fit on its own data.
void print_report(std::ostream& out, const Model& m, const Forms& f, const Figures* fig) {
    const Settings& s = m.settings;
    print_forms(out, m, f);

    if (!fig) {
        out << "\n(no training data in the model file: give --data for the fit figures)\n";
        return;
    }
    const bool train = fig->source.empty();
    const bool logit = s.logistic > 0;
    // The parameter f is a printf format and hides the Forms f inside this lambda.
    auto pair = [&](const char* what, const char* f, double a, double b) {
        out << "  " << what << " linear form " << fmt(f, a) << ", cubic form " << fmt(f, b) << "\n";
    };
    if (train) {
        out << "\nFit on the training data (" << fig->n << " rows)\n";
        out << "  terms " << f.linear.size() << ", effective parameters "
            << fmt("%.4g", fig->params) << " (" << fmt("%.4g", f.charge) << " per term)\n";
        if (s.nxv != 0) {
            out << "  charge per knot chosen by sample reuse " << fmt("%.4g", fig->charge)
                << " (--df " << num(s.df) << " given)\n";
        }
        out << "  GCV " << num(fig->gcv) << "\n";
    } else {
        out << "\nFigures on the rows of " << fig->source << " (" << fig->n << " rows";
        if (fig->omitted > 0) out << "; " << fig->omitted << " left out for missing values";
        out << ")\n";
        out << "  terms " << f.linear.size() << "\n";
    }
    if (logit) {
        pair("deviance", "%.6g", fig->dev_linear, fig->dev_cubic);
        pair("accuracy", "%.4f", fig->acc_linear, fig->acc_cubic);
        pair("AUC", "%.4f", fig->auc_linear, fig->auc_cubic);
    } else {
        if (!train) pair("RMSE", "%.6g", fig->rmse_linear, fig->rmse_cubic);
        pair("R^2", "%.4f", fig->r2_linear, fig->r2_cubic);
    }

    out << "\nAnalysis of variance: standard deviation of each group's contribution\n";
    out << (train ? "   sd linear   sd cubic  gcv without  terms  variables\n"
                  : "   sd linear   sd cubic  terms  variables\n");
    // Must be built from the same forms as fig, because k indexes both this list and the figures'
    // vectors.
    const auto gs = groups(f);
    for (std::size_t k = 0; k < gs.size(); ++k) {
        char buf[160];
        if (train) {
            // The widths match the header above. The counts read linear/cubic, so 3 and 2 print as
            // " 3/2 ".
            std::snprintf(buf, sizeof buf, "  %10.4g %10.4g  %11.6g  %2zu/%-2zu  ",
                          fig->sd_linear[k], fig->sd_cubic[k], fig->gcv_without[k],
                          gs[k].linear.size(), gs[k].cubic.size());
        } else {
            std::snprintf(buf, sizeof buf, "  %10.4g %10.4g  %2zu/%-2zu  ", fig->sd_linear[k],
                          fig->sd_cubic[k], gs[k].linear.size(), gs[k].cubic.size());
        }
        // Names are streamed outside the fixed buffer, so long ones are not cut.
        out << buf << var_names(m, gs[k].vars) << "\n";
    }

    out << "\nRelative variable importance (0..100)\n";
    out << (train ? "     rss     gcv  terms  variable\n" : "     rss  terms  variable\n");
    // Already sorted by figures, most important first.
    for (const Importance& i : fig->importance) {
        char buf[160];
        if (train) {
            std::snprintf(buf, sizeof buf, "  %6.1f  %6.1f  %5d  ", i.rss, i.gcv, i.terms);
        } else {
            std::snprintf(buf, sizeof buf, "  %6.1f  %5d  ", i.rss, i.terms);
        }
        out << buf << m.predictors[i.var - 1].name << "\n";
    }
}

}  // namespace spline
