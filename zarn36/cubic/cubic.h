// The piecewise-cubic form: every hinge of the active terms becomes a truncated cubic
// between two side knots, and the coefficients are refitted by weighted least squares.
// Runs on the coded and scaled fit data after ccoll has built the family tables.
//
// The fit driver's calls after the backward pass, with a = the size of rwork's first
// area (at least n * (nk + 1)), the tables at their record positions and the work
// arrays free apart from centre and scale:
//   il > 0:  logitl(st, n, x, y, w, nk, il, &lin0, tb, ctab, rwork, dwork)
//            ccoll(nk, mi, tb, ctab, fam, fcat, fsub, fvar, iwork)
//            cubic(st, n, p, x, y, w, nk, mi, tb, ctab, fam, fcat, fsub, fvar, &cub0, cub,
//                  {rwork, rwork + a, iwork, dwork, workers})
//   il > 0:  logitc(st, n, x, y, w, nk, il, ctab, fam, fcat, fsub, fvar, &cub0, cub,
//                   rwork, rwork + n * (nk + 3), dwork)
// Needs: rwork n * (nk + 4) before centre (the refits' design and product); dwork
// nk * (2 nk + 3); iwork ccollneeds(nk, mi), which can exceed n * p for small data.
#ifndef ZARN36_CUBIC_CUBIC_H
#define ZARN36_CUBIC_CUBIC_H

#include <cstddef>

namespace numlib {
class Pool;
}

namespace zarn36 {

struct State;

// Work areas of cubic; none may overlap another.
struct CubicWork {
    float* design;   // n * nk: one column per cubic function or purely categorical family
    float* range;    // 2 * p: minimum and maximum of each variable, range(1, v), range(2, v)
    int* iscratch;   // 2 * mi
    double* normal;  // nk * (2 * nk + 3): the normal equations (leading dimension nk)
    numlib::Pool* pool = nullptr;  // workers for the row loops; null: serial
};

// product(i) <- family g's product of categorical factors at row i of the coded data x
// (n rows): the subset indicators of code truncation(x + 0.1), complemented for a negative
// signed variable; a row already 0 stays 0.
void catprod(int g, int n, const float* x, const float* ctab, const int* fam, const int* fcat,
             float* product);

// Computes q and c of the cubic piece d^2 q + d^3 c (d = x - a) that is 0 with slope 0
// at a and meets the linear piece of the hinge at t with slope +-1 at b.
void pr(float a, float t, float b, float& q, float& c);

// Central knots and hinge signs (+1 / -1 in the first side-knot column) of the knot
// block of one subfamily (l ordinal variables vars, nt functions) of family g: its
// functions are the member terms in tb order. Returns the number of rows filled
// (at most nt).
int knts(int l, int nt, const int* vars, int g, const int* fam, const int* fcat, int nk,
         int mi, const float* tb, const float* ctab, float* block, int* iscratch);

// Side knots (midpoints to the nearest other knot of the subfamily on the same variable,
// or to the variable's range) and cubic coefficients of one knot block. A knot at or
// below the minimum keeps the linear factor x - z: a = b = lo, q = c = 0.
void side(int l, int nt, const int* vars, const float* range, float* block);

// Builds and fits the cubic form into cub0 and cub (with a pool, the row loops on its
// workers; the results are the same), writing fam fields 5 and, for purely
// categorical families, field 3 (minus the coefficient's cub position). Without an active
// term, or when the family tables hold no column, cub0 is the weighted mean of y and
// nothing else is written. When the least-squares solve fails, the knot blocks stay, cub0
// is the weighted mean of y and every coefficient is 0; returns 1 then, else 0.
int cubic(const State& st, int n, int p, const float* x, const float* y, const float* w, int nk,
          int mi, const float* tb, const float* ctab, int* fam, const int* fcat,
          const int* fsub, const int* fvar, float* cub0, float* cub, const CubicWork& wk);

}  // namespace zarn36

#endif
