/* Message box, and moving or showing a top-level window found by its title. */
#ifndef PEL1_H
#define PEL1_H

#include "export.h"

NUMLIB_API int NUMLIB_CALL _dllMessageBox(double* result, const char* text, const char* caption,
                                          double* style);
NUMLIB_API int NUMLIB_CALL _dllMoveWindow(const char* title, double* x, double* y,
                                          double* width, double* height, double* repaint);
NUMLIB_API int NUMLIB_CALL _dllShowWindow(const char* title, double* command);

#endif
