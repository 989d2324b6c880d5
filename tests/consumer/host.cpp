// The host compiled as C++: the headers and the calls are the same for both languages.
#include "host.c"
