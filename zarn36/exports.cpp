#include "zarn36.h"

int _dll_zarn36(double*, double*, double*, double*, double*, double*, double*, double*, double*,
                double*, double*, double*, double*, double*, double*, double*, double*, double*,
                double*, double*, double*, double*, double*) {
    return 0;
}
int _dll_zarn36_predict(double*, double*, double*, double*, double*, double*, double*, double*,
                        double*) {
    return 0;
}
