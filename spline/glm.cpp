/*
 * Refits the coefficients of an already chosen spline basis under a Poisson, gamma or binomial
 * likelihood. design turns the terms of one form into columns; irls solves a weighted
 * least-squares problem on them in each round, moving between means and linear predictors with
 * link and mean_of and judging steps by deviance. glm_link rebuilds the same columns and applies
 * the stored coefficients, so both rely on one order: the ones column, then the form's terms as
 * listed.
 */
#include "glm.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Dense>

#include "error.h"

namespace spline {

Family family_of(const std::string& name) {
    if (name == "poisson") return Family::poisson;
    if (name == "gamma") return Family::gamma;
    if (name == "binomial") return Family::binomial;
    throw Error("family '" + name + "' is not one of poisson, gamma, binomial");
}

const char* family_name(Family f) {
    switch (f) {
        case Family::poisson: return "poisson";
        case Family::gamma: return "gamma";
        case Family::binomial: return "binomial";
    }
    return "";
}

// The logit needs mu strictly between 0 and 1, the log a positive mu. A binomial mean of 0.8 gives
// log 4, about 1.386.
double link(Family f, double mu) { return f == Family::binomial ? std::log(mu / (1 - mu)) : std::log(mu); }

double mean_of(Family f, double eta) {
    return f == Family::binomial ? 1 / (1 + std::exp(-eta)) : std::exp(eta);
}

// Zero is accepted for counts and proportions because ylog drops that term of the deviance; for
// gamma, log(y / mu) would be infinite.
std::string refused(Family f, double y) {
    switch (f) {
        case Family::poisson: return y < 0 ? "a negative count (family poisson)" : "";
        case Family::gamma: return y <= 0 ? "not positive (family gamma)" : "";
        case Family::binomial:
            return y < 0 || y > 1 ? "a proportion outside [0, 1] (family binomial)" : "";
    }
    return "";
}

std::vector<std::vector<double>> design(const Forms& f, int form, const std::vector<std::vector<double>>& x) {
    const std::size_t n = x.empty() ? 0 : x[0].size();
    // The ones column is there even without predictors, so glm_link can take its row count from
    // cols[0].
    std::vector<std::vector<double>> cols(1, std::vector<double>(n, 1.0));
    auto add = [&](const auto& terms) {
        for (const auto& t : terms) {
            std::vector<double> c(n);
            for (std::size_t i = 0; i < n; ++i) c[i] = basis_user(f, t, x, i);
            cols.push_back(std::move(c));
        }
    };
    if (form == 1) {
        add(f.linear);
    } else {
        add(f.cubic);
    }
    return cols;
}

namespace {

// y log(y / mu), 0 at y = 0.
double ylog(double y, double mu) { return y > 0 ? y * std::log(y / mu) : 0.0; }

}  // namespace

// A Poisson row with y = 2, mu = 1 and w = 1 adds 2 (2 log 2 - 1), about 0.773; one with y = 0
// adds 2 w mu.
double deviance(Family f, const std::vector<double>& y, const std::vector<double>& w,
                const std::vector<double>& mu) {
    double d = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        double e = 0;
        switch (f) {
            case Family::poisson: e = ylog(y[i], mu[i]) - (y[i] - mu[i]); break;
            case Family::gamma: e = -std::log(y[i] / mu[i]) + (y[i] - mu[i]) / mu[i]; break;
            case Family::binomial: e = ylog(y[i], mu[i]) + ylog(1 - y[i], 1 - mu[i]); break;
        }
        d += 2 * w[i] * e;
    }
    return d;
}

GlmFit irls(Family f, const std::vector<std::vector<double>>& columns, const std::vector<double>& y,
            const std::vector<double>& w) {
    const Eigen::Index n = static_cast<Eigen::Index>(y.size());
    const Eigen::Index p = static_cast<Eigen::Index>(columns.size());
    Eigen::MatrixXd x(n, p);
    for (Eigen::Index j = 0; j < p; ++j) {
        for (Eigen::Index i = 0; i < n; ++i) x(i, j) = columns[j][i];
    }
    double sw = 0, swy = 0;
    for (Eigen::Index i = 0; i < n; ++i) {
        sw += w[i];
        swy += w[i] * y[i];
    }
    // The negated test also refuses a NaN total.
    if (!(sw > 0)) throw Error("the total weight is not positive");
    const double ybar = swy / sw;
    GlmFit out;
    out.null_deviance = deviance(f, y, w, std::vector<double>(y.size(), ybar));
    // Start from means between each response and the overall one, inside the family's range.
    std::vector<double> mu(y.size()), eta(y.size());
    for (Eigen::Index i = 0; i < n; ++i) {
        // The binomial start adds half a success and half a failure: with one trial, y = 0 starts
        // at 0.25 and y = 1 at 0.75, so the logit stays finite. A zero count with ybar = 3 starts
        // at 1.5.
        mu[i] = f == Family::binomial ? (w[i] * y[i] + 0.5) / (w[i] + 1) : (y[i] + ybar) / 2;
        eta[i] = link(f, mu[i]);
    }
    double dev = deviance(f, y, w, mu);
    Eigen::VectorXd beta = Eigen::VectorXd::Zero(p);
    bool first = true;
    for (out.iterations = 1; out.iterations <= 100; ++out.iterations) {
        Eigen::MatrixXd a(n, p);
        Eigen::VectorXd z(n);
        for (Eigen::Index i = 0; i < n; ++i) {
            // d mu / d eta: mu for the log link, mu (1 - mu) for the logit.
            const double g = f == Family::binomial ? mu[i] * (1 - mu[i]) : mu[i];
            const double v = f == Family::poisson ? mu[i] : f == Family::gamma ? mu[i] * mu[i] : mu[i] * (1 - mu[i]);
            // Square root of the working weight, which reduces to w mu for poisson, w for gamma
            // and w mu (1 - mu) for binomial. Scaling both sides by it turns the weighted problem
            // into an ordinary one.
            const double ww = std::sqrt(w[i] * g * g / v);
            a.row(i) = ww * x.row(i);
            // The response linearised around the current mean: for poisson, mu = 2 and y = 3 give
            // log 2 + 0.5, about 1.193, before weighting.
            z(i) = ww * (eta[i] + (y[i] - mu[i]) / g);
        }
        Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(a);
        qr.setThreshold(1e-12);
        Eigen::VectorXd next = qr.solve(z);
        // Halve the step while the deviance grows (never on the first step, which leaves the start).
        for (int half = 0; half < 30; ++half) {
            const Eigen::VectorXd e = x * next;
            std::vector<double> m2(y.size());
            bool ok = true;
            for (Eigen::Index i = 0; i < n; ++i) {
                m2[i] = mean_of(f, e(i));
                // A mean that overflows, or reaches the edge of the family's range, makes the
                // deviance infinite, so a later step is halved instead of being compared on a
                // meaningless number.
                ok = ok && std::isfinite(m2[i]) && (f != Family::binomial || (m2[i] > 0 && m2[i] < 1)) && m2[i] > 0;
            }
            const double d2 = ok ? deviance(f, y, w, m2) : INFINITY;
            if (first || d2 <= dev * (1 + 1e-12) || half == 29) {
                // Converged when neither the deviance nor any coefficient moves any more.
                const double step = (next - beta).cwiseAbs().maxCoeff() / (beta.cwiseAbs().maxCoeff() + 1e-300);
                // The factor 1e-2 lets coefficients settle to 1e-11 relative while the deviance
                // must settle to 1e-13. The 0.1 keeps the quotient usable when the deviance is
                // near zero.
                const double change = std::max(std::fabs(d2 - dev) / (std::fabs(d2) + 0.1), step * 1e-2);
                beta = next;
                dev = d2;
                mu = m2;
                for (Eigen::Index i = 0; i < n; ++i) eta[i] = e(i);
                first = false;
                if (change < 1e-13 && out.iterations > 1) {
                    out.coef.assign(beta.data(), beta.data() + p);
                    out.deviance = dev;
                    return out;
                }
                break;
            }
            // next holds whole coefficients, not an increment, so averaging halves the step: from
            // beta 1, a proposal of 5 becomes 3, then 2.
            next = (next + beta) / 2;
        }
    }
    // Reached when 100 rounds pass without convergence; the last coefficients are returned and
    // iterations is 101.
    out.coef.assign(beta.data(), beta.data() + p);
    out.deviance = dev;
    return out;
}

// The result is on the log or logit scale; mean_of turns it into a mean.
std::vector<double> glm_link(const Model& m, const Forms& f, int form, const std::vector<std::vector<double>>& x) {
    const std::vector<double>& b = form == 1 ? m.glm_linear : m.glm_cubic;
    const auto cols = design(f, form, x);
    if (cols.size() != b.size()) throw Error("the refitted coefficients do not match the model's terms");
    const std::size_t n = cols[0].size();
    std::vector<double> eta(n, 0.0);
    for (std::size_t j = 0; j < cols.size(); ++j) {
        for (std::size_t i = 0; i < n; ++i) eta[i] += b[j] * cols[j][i];
    }
    return eta;
}

}  // namespace spline
