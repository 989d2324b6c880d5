#include "hostcmp.h"
#include "zarn36.h"

void cases_zarn36(hostcmp::Library& lib) { (void)lib; }
