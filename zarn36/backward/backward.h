// The backward pass over the forward pass's basis functions.
#ifndef ZARN36_BACKWARD_BACKWARD_H
#define ZARN36_BACKWARD_BACKWARD_H

#include "forward/pass.h"
#include "state.h"

namespace zarn36 {

// The backward pass over the kf basis functions left by the forward pass.
void backward(State& st, const PassInput& in, int kf, int it, float charge, float mean_rel,
              double wsum, double ybar, double neff, double var, double g0, float& lin0,
              float* tb, const PassWork& wk);

}  // namespace zarn36

#endif
