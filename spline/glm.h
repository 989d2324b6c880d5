// Response families beyond least squares: the basis the fit chose, its coefficients refitted
// by iteratively reweighted least squares in double precision under a family's likelihood.
#ifndef SPLINE_GLM_H
#define SPLINE_GLM_H

#include <string>
#include <vector>

#include "model.h"

namespace spline {

enum class Family { poisson, gamma, binomial };

// "poisson", "gamma", "binomial"; throws Error for another name.
Family family_of(const std::string& name);
const char* family_name(Family f);
// The link and its inverse: log for poisson and gamma, logit for binomial.
double link(Family f, double mu);
double mean_of(Family f, double eta);

// Checks a response value of a family; the reason it is refused, or "".
std::string refused(Family f, double y);

// The basis of a form at the rows of x (one column per term, in the user's units) with a
// column of ones first.
std::vector<std::vector<double>> design(const Forms& f, int form, const std::vector<std::vector<double>>& x);

struct GlmFit {
    std::vector<double> coef;  // intercept first, then one per term
    double deviance = 0, null_deviance = 0;
    int iterations = 0;
};

// Maximum likelihood by iteratively reweighted least squares on the columns of a design,
// with prior weights w (for the binomial family the trials of the proportions y).
GlmFit irls(Family f, const std::vector<std::vector<double>>& columns, const std::vector<double>& y,
            const std::vector<double>& w);

// Deviance of means mu for responses y with prior weights w.
double deviance(Family f, const std::vector<double>& y, const std::vector<double>& w,
                const std::vector<double>& mu);

// Linear predictor of a form's refitted coefficients at the rows of x; NaN where a row is NaN.
std::vector<double> glm_link(const Model& m, const Forms& f, int form, const std::vector<std::vector<double>>& x);

}  // namespace spline

#endif
