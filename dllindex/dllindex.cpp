#include "dllindex.h"

int dll_IndxBetween(double*, double*, double*, double*, double*) { return 0; }
int dll_recserrowprodindx(double*, double*, double*, double*, double*, double*) { return 0; }
