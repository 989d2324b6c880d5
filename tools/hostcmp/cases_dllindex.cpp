#include "hostcmp.h"
#include "dllindex.h"

void cases_dllindex(hostcmp::Library& lib) { (void)lib; }
