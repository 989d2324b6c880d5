#include "hostcmp.h"
#include "pel3.h"

void cases_pel3(hostcmp::Library& lib) { (void)lib; }
