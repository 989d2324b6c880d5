// Least-squares kernels: the sweep operator of the backward pass and a ridge Cholesky
// solver. Matrices are column-major, 1-based, upper triangle used.
#ifndef ZARN36_BACKWARD_LSQ_H
#define ZARN36_BACKWARD_LSQ_H

namespace numlib {
class Pool;
}

namespace zarn36 {

// Centres basis columns 1..m-1 of b (n rows, ld n) in place (weighted means into mu) and
// builds the cross-product matrix a (m x m): a(j, i) = sum w b_j b_i (j <= i < m),
// a(i, m) = sum w b_i (y - ybar), a(m, m) = v * wsum.
// The columns may be taken on the workers of pool (null: serial), with the same bits.
void sscp(int n, int m, float* b, const float* y, const float* w, double ybar, double v,
          double wsum, double* a, double* mu, numlib::Pool* pool = nullptr);

// Sweeps term k in (s = -1) or out (s = +1) of the upper triangle of a (m x m); t is
// scratch of m values.
void sweep(double* a, int m, int k, double s, double* t);

// Full ridge fit by sweeping every column that adds at least 1e-4 of its own variance.
// Outputs rss, coefficients c(1..m-1), constant a0 and the unridged diagonal d.
void lsf1(double* a, int m, const double* mu, double ybar, double alpha, double& rss,
          double* c, double& a0, double* d, double* t);

// Sweeps out the term whose removal raises rss least (k = 0 when none is left) and
// returns the new rss, c and a0.
void bkstp(double* a, int m, const double* mu, double ybar, double alpha, double& rss,
           double* c, double& a0, int& k, const double* d, double* t);

// Flat 1-based index l of an n-row matrix as row i and column j.
void array(int l, int n, int& i, int& j);

// Ridge least squares by Cholesky over the ld-row system a: right-hand side in column
// rhs, column means in column rhs + 1; factor f keeps columns before k1 from an earlier
// call. g = -(reduction of the residual sum of squares), 9.9e30 when singular.
void lsf(int ld, int m, int rhs, double ybar, const double* a, double* coef, double& a0,
         double& g, double* f, int k1, double eps);

// Cholesky factor R'R of the upper triangle from column info on; info = 0 or the
// column that is not positive definite.
void spofa(double* a, int ld, int m, int& info);
// Solves R'R x = b in place.
void sposl(const double* a, int ld, int m, double* b);

}  // namespace zarn36

#endif
