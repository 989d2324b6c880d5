// The parent queue of the forward pass: ranks the parents by their last improvement and
// their age, and remembers each parent's best variable for a while.
#ifndef ZARN36_FORWARD_QUEUE_H
#define ZARN36_FORWARD_QUEUE_H

#include "state.h"

namespace zarn36 {

// Starts a new queue holding the constant, with room for `capacity` entries.
void addpar0(State& st, int capacity);
// Drops exhausted entries and appends basis function m; false (queue unchanged apart
// from the drops) when the queue is full.
bool addpar(State& st, int m);
// The next parent l and its remembered variable q (0 = none); l = -1 when this
// iteration's share is handed out.
void nxtpar(State& st, int& l, int& q);
// Records the examination of the entry last handed out: best variable q, improvement g.
void updpar(State& st, int q, double g);
// Forgets the remembered variable of parent m.
void selpar(State& st, int m);
void itrpar(State& st, int k);
// The cursor of the entry last handed out, and a move back to it: the forward pass hands
// out every parent of an iteration before it records their examinations with updpar.
int tellpar(const State& st);
void seekpar(State& st, int cursor);
// Releases the queue's storage.
void freepar(State& st);

}  // namespace zarn36

#endif
