/*
 * Gives a least-squares spline model its standard errors and prediction intervals. fit_spread
 * takes an already fitted model, measures residuals on rows held out of five refits, fits a second
 * spline to their size and stores it in m.spread with the coefficient tables and the residual
 * variance. predict_intervals reads that state, so it needs fit_spread first and the same terms in
 * f, since the tables are indexed by the columns of design.
 */
#include "interval.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Dense>

#include "error.h"
#include "glm.h"

namespace spline {

// For p = 0.975 the first step goes from 0 to about 1.19, and the iteration settles near 1.96.
// Steps are clamped to 2 because the density they are divided by becomes tiny in the tails.
double normal_quantile(double p) {
    if (!(p > 0 && p < 1)) throw Error("a probability of a quantile lies strictly between 0 and 1");
    // Newton's method on the distribution function from 0; converges in a few steps.
    double z = 0;
    for (int k = 0; k < 100; ++k) {
        const double cdf = 0.5 * std::erfc(-z / std::sqrt(2.0));
        const double pdf = std::exp(-z * z / 2) / std::sqrt(2 * M_PI);
        const double step = (cdf - p) / pdf;
        z -= std::clamp(step, -2.0, 2.0);
        if (std::fabs(step) < 1e-15 * std::max(1.0, std::fabs(z))) break;
    }
    return z;
}

namespace {

// (X'WX)^+ of a form's basis with an intercept, row-major.
std::vector<double> covariance(const Forms& f, int form, const Training& t) {
    const auto cols = design(f, form, t.x);
    const Eigen::Index n = static_cast<Eigen::Index>(t.rows()), p = static_cast<Eigen::Index>(cols.size());
    Eigen::MatrixXd a(n, p);
    for (Eigen::Index j = 0; j < p; ++j) {
        // Rows carry the square root of their weight, so a'a below is X'WX.
        for (Eigen::Index i = 0; i < n; ++i) a(i, j) = std::sqrt(t.w[i]) * cols[j][i];
    }
    // The pseudo-inverse still gives a table when basis columns are linearly dependent and X'WX
    // has no inverse.
    const Eigen::MatrixXd c = Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd>(a.transpose() * a).pseudoInverse();
    return std::vector<double>(c.data(), c.data() + c.size());  // symmetric: either order
}

// The spread model as a model of the main one's predictors.
Model spread_model(const Model& m) {
    // Only the fitted arrays and the response units are swapped; everything else stays the main
    // model's.
    Model s = m;
    s.spread.reset();
    s.training.reset();
    s.rmodel = m.spread->rmodel;
    s.imodel = m.spread->imodel;
    s.y_units = m.spread->units;
    return s;
}

}  // namespace

void fit_spread(const Library& lib, Model& m, const Forms& f, const Training& t) {
    if (m.settings.logistic > 0 || !m.family.empty()) throw Error("prediction intervals need a least-squares model");
    constexpr int kFolds = 5;
    if (t.rows() < 2 * kFolds) throw Error("prediction intervals need at least 10 rows");
    std::vector<double> r(t.rows());
    for (int k = 0; k < kFolds; ++k) {
        Training in, out;
        in.x.resize(t.x.size());
        out.x.resize(t.x.size());
        std::vector<std::size_t> rows;
        for (std::size_t i = 0; i < t.rows(); ++i) {
            // Folds interleave: of 12 rows, fold 0 holds out rows 0, 5 and 10. rows keeps their
            // original positions so that the residuals go back in place.
            Training& to = static_cast<int>(i % kFolds) == k ? out : in;
            if (&to == &out) rows.push_back(i);
            for (std::size_t j = 0; j < t.x.size(); ++j) to.x[j].push_back(t.x[j][i]);
            to.y.push_back(t.y[i]);
            to.w.push_back(t.w[i]);
        }
        Model mk = m;
        mk.spread.reset();
        // The model is fitted anew without the held-out rows, so their residuals show prediction
        // error rather than the closeness of the fit.
        lib.fit(mk, in);
        const std::vector<double> p = lib.predict(mk, out.x, 1);
        for (std::size_t q = 0; q < rows.size(); ++q) r[rows[q]] = t.y[rows[q]] - p[q];
    }
    // The size of the residuals as a function of the predictors, without sample reuse.
    Training size = t;
    double sw = 0, mean_abs = 0;
    for (std::size_t i = 0; i < t.rows(); ++i) {
        size.y[i] = std::fabs(r[i]);
        sw += t.w[i];
        mean_abs += t.w[i] * size.y[i];
    }
    mean_abs /= sw;
    // Additive: the spread of the noise changes with each predictor on its own.
    Model s = m;
    s.spread.reset();
    s.settings.nxv = 0;
    s.settings.mi = 1;
    lib.fit(s, size);
    Spread sp;
    sp.rmodel = s.rmodel;
    sp.imodel = s.imodel;
    sp.units = s.y_units;
    // Must be stored before the prediction below, because spread_model reads m.spread.
    m.spread = sp;
    // Calibrated so that the mean squared spread is the mean squared residual; the spread is
    // at least a twentieth of the residuals' mean size.
    std::vector<double> g = lib.predict(spread_model(m), t.x, 1);
    double r2 = 0, g2 = 0;
    for (std::size_t i = 0; i < t.rows(); ++i) {
        g[i] = std::max(g[i], mean_abs / 20);
        r2 += t.w[i] * r[i] * r[i];
        g2 += t.w[i] * g[i] * g[i];
    }
    // The fit to absolute residuals estimates their mean size, which is below their root mean
    // square. With weighted sums r2 = 50 and g2 = 32, c is 1.25.
    const double c = g2 > 0 ? std::sqrt(r2 / g2) : 1.0;
    // Shift and scale both take the factor, so predictions grow by c while the fitted arrays stay
    // as they are; the floor takes it too, to match the calibrated scale.
    m.spread->units.shift *= c;
    m.spread->units.scale *= c;
    m.spread->floor = c * mean_abs / 20;
    m.spread->cov_linear = covariance(f, 1, t);
    m.spread->cov_cubic = covariance(f, 2, t);
    // Residual variance of the linear form on the training rows.
    const std::vector<double> fit = lib.predict(m, t.x, 1);
    double rss = 0;
    for (std::size_t i = 0; i < t.rows(); ++i) rss += t.w[i] * (t.y[i] - fit[i]) * (t.y[i] - fit[i]);
    // Weights count as rows here: a total weight of 100 with 9 terms and the intercept leaves 90.
    // If nothing is left, the divisor is the total weight.
    const double dof = sw - static_cast<double>(f.linear.size() + 1);
    m.spread->variance = dof > 0 ? rss / dof : rss / sw;
}

Intervals predict_intervals(const Library& lib, const Model& m, const Forms& f,
                            const std::vector<std::vector<double>>& x, int form, double level) {
    if (!m.spread) throw Error("the model has no prediction intervals: fit it with intervals");
    if (!(level > 0 && level < 1)) throw Error("an interval's level lies strictly between 0 and 1");
    const Spread& sp = *m.spread;
    Intervals out;
    out.fit = lib.predict(m, x, form);
    // The spread comes from its linear form even when form asks for the cubic fit.
    const std::vector<double> spread = lib.predict(spread_model(m), x, 1);
    const auto cols = design(f, form, x);
    const std::vector<double>& cov = form == 1 ? sp.cov_linear : sp.cov_cubic;
    const std::size_t p = cols.size(), n = out.fit.size();
    if (cov.size() != p * p) throw Error("the model's interval table does not match its terms");
    // Both tails share what the level leaves out: 0.95 asks for the 0.975 quantile, about 1.96.
    const double z = normal_quantile((1 + level) / 2);
    out.se.resize(n);
    out.lower.resize(n);
    out.upper.resize(n);
    std::vector<double> b(p);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < p; ++j) b[j] = cols[j][i];
        double q = 0;
        for (std::size_t j = 0; j < p; ++j) {
            double row = 0;
            for (std::size_t k = 0; k < p; ++k) row += cov[j * p + k] * b[k];
            q += b[j] * row;
        }
        // q is the quadratic form b'Cb; rounding can push it slightly below zero, hence the clamp
        // before the root.
        out.se[i] = std::sqrt(std::max(q, 0.0) * sp.variance);
        // The interval's width comes from the spread alone, not from se: a fit of 10 with s = 2 at
        // level 0.95 gives about 6.08 to 13.92. spread[i] stands first because std::max then keeps
        // a NaN instead of replacing it by the floor.
        const double s = std::max(spread[i], sp.floor);
        out.lower[i] = out.fit[i] - z * s;
        out.upper[i] = out.fit[i] + z * s;
    }
    return out;
}

}  // namespace spline
