// Family tables of the piecewise-cubic form: the active terms grouped by their
// categorical factors (fam, fcat) and, within a family, by their ordinal variables
// (fsub, fvar). Array arguments point at position 1 of their part of the model record.
//
// Table capacities in the record: fam nk entries of 5, fcat nk*mi entries of 2,
// fsub nk + 2 entries of 3, fvar nk*mi. Every active term has at most mi factors.
#ifndef ZARN36_CUBIC_FAMILY_H
#define ZARN36_CUBIC_FAMILY_H

#include <cstddef>

namespace zarn36 {

// Factors of one kind (1 ordinal, 2 categorical) on basis function m's chain, sorted by
// |variable| ascending with adjacent exchanges. Ordinal: vars = v, pos = the tb row of
// the factor. Categorical: vars = +v or -v (complement), pos = subset position s.
// Collects at most cap factors; returns the number collected.
int jfvc(int kind, int m, const float* tb, const float* ctab, int* vars, int* pos, int cap);

// 1 when term m is active and its categorical factors select exactly the categories of
// family g's (a subset and the complement of its complement match), else 0.
// scratch: 2*mi ints.
int icf(int m, int g, const float* tb, const float* ctab, const int* fam, const int* fcat,
        int* scratch, int mi);

// The families of the active terms into fam (room for nk + 2 entries), their factors into
// fcat; fam ends with field 1 = -1. scratch: 2*mi ints.
void collc(int nk, int mi, const float* tb, const float* ctab, int* fam, int* fcat,
           int* scratch);

// Moves a copy of every family with a purely categorical term to the front (fields 3, 4,
// 5 = 0, 1, 0); a family left with no other term is removed, as is one no active term
// uses. fam needs room for nk + 2 entries. Returns the number of front families.
int purcat(int nk, int mi, const float* tb, const float* ctab, int* fam, const int* fcat,
           int* scratch);

// Subfamilies of family g appended to fsub/fvar at cursors a and q (advanced).
void collf(int g, int nk, int mi, const float* tb, const float* ctab, const int* fam,
           const int* fcat, int* fsub, int* fvar, int& a, int& q, int* scratch);

// Integer scratch ccoll needs, in ints.
std::size_t ccollneeds(int nk, int mi);

// Builds fam, fcat, fsub and fvar from the active terms of tb. The families are built
// in scratch (ccollneeds ints) sized for the worst case, nk + 2 entries; fam in the record
// holds nk entries including the end mark. When more are needed (nearly every term
// active and categorical), families are dropped until the table fits: first the family
// without categorical factors if no term has none, then the purely categorical families
// from the last one back (a complement is often the constant minus its subset, so the
// cubic fit loses nothing), then families from the end of the table. Dropped families
// get no subfamilies and no columns: the cubic stage fits its coefficients on the kept
// families' columns. Returns the number of families dropped (0 normally).
int ccoll(int nk, int mi, const float* tb, const float* ctab, int* fam, int* fcat, int* fsub,
          int* fvar, int* scratch);

}  // namespace zarn36

#endif
