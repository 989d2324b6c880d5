#include "pel1.h"

int _dllMessageBox(double*, const char*, const char*, double*) { return 0; }
int _dllMoveWindow(const char*, double*, double*, double*, double*, double*) { return 0; }
int _dllShowWindow(const char*, double*) { return 0; }
