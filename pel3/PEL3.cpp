#include "pel3.h"

int _dllrnd1(double*, double*) { return 0; }
int _dllrndu1(double*, double*, double*, double*) { return 0; }
int _dllrnd2(double*, double*) { return 0; }
int _dllrndu2(double*, double*, double*, double*) { return 0; }
int _dllsobol(double*, double*) { return 0; }
