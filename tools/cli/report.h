// The report of a fitted model: terms as formulas, fit figures on the training data, the
// analysis of variance by groups of variables and the relative variable importance.
#ifndef CLI_REPORT_H
#define CLI_REPORT_H

#include <ostream>
#include <string>
#include <vector>

#include "model.h"

namespace cli {

// Terms of one form that involve the same set of variables.
struct Group {
    std::vector<int> vars;           // 1-based, ascending
    std::vector<int> linear, cubic;  // indices into Forms::linear / Forms::cubic
};

std::vector<Group> groups(const Forms& f);

struct Importance {
    int var = 0;
    int terms = 0;       // active linear terms that involve the variable
    double rss = 0;      // rise of the RSS, scaled so the largest is 100
    double gcv = 0;      // rise of the GCV, scaled likewise; a fall counts as 0
};

struct Figures {
    std::size_t n = 0;
    double w = 0, neff = 0;
    double gcv = 0, params = 0;   // linear form
    double r2_linear = 0, r2_cubic = 0;
    std::vector<double> sd_linear, sd_cubic;  // per group
    std::vector<double> gcv_without;          // per group: GCV of a refit without its terms
    std::vector<Importance> importance;       // most important first
};

// Fit figures over training data whose fitted values (linear and cubic form, on the
// model's scale) are given. For a logistic model the response is compared with the
// probabilities.
Figures figures(const Model& m, const Forms& f, const Training& t,
                const std::vector<double>& fit_linear, const std::vector<double>& fit_cubic);

// Weighted least-squares refit of the given linear terms plus a constant; returns the RSS.
double refit_rss(const Forms& f, const Training& t, const std::vector<int>& terms);

// GCV of a model with residual sum of squares rss and C effective parameters.
double gcv(double rss, double w, double neff, double c);

void print_report(std::ostream& out, const Model& m, const Forms& f, const Figures* fig);

}  // namespace cli

#endif
