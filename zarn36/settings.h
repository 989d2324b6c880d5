// Setters of the process-wide fit settings. Each stores its argument in State and
// returns; none validates it.
#ifndef ZARN36_SETTINGS_H
#define ZARN36_SETTINGS_H

#include "state.h"

namespace zarn36 {

// Fit driver settings.
void setms(State& st, int k);
void setdf(State& st, float d);
void logit(State& st, int k);
void setfv(State& st, float f);
void printm(State& st, int k);
void print(State& st, int k);   // report unit of every reporting routine
void setic(State& st, int k);   // also the eligibility test's copy of the rule
void xvalid(State& st, int k);  // also the sample-reuse flag of the passes

// Forward and backward pass settings.
void setfln(State& st, float f);
void setalf(State& st, float f);
void setmin(State& st, int k);
void setcta(State& st, float f);
void setctl(State& st, float f);
void setalr(State& st, float f);  // widened to double
void xvzarngo(State& st, int k);

// Parent queue settings.
void setmpr(State& st, int k);
void setfrq(State& st, float f);  // mtr = trunc(1 / max(f, 0.01) + 0.1)
void setbta(State& st, float f);
void speed(State& st, int s);     // level clamped to 1..5; sets mpr and mtr

// Sample-reuse seed and the ridge fraction of lsf.
void stseed(State& st, int seed);
void seteps(State& st, double e);

}  // namespace zarn36

#endif
