#include "hostcmp.h"
#include "dllquantile.h"

void cases_dllquantile(hostcmp::Library& lib) { (void)lib; }
