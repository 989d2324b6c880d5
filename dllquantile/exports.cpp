#include "dllquantile.h"

int dllquantile(double*, double*, double*, double*, double*, double*) { return 0; }
int dllsubmat(double*, double*, double*, double*, double*, double*, double*, double*, double*,
              double*, double*) {
    return 0;
}
