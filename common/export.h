/* Export decoration shared by the five libraries: C linkage, cdecl, visible. */
#ifndef NUMLIB_EXPORT_H
#define NUMLIB_EXPORT_H

#ifdef __cplusplus
#define NUMLIB_EXTERN_C extern "C"
#else
#define NUMLIB_EXTERN_C
#endif

#if defined(_WIN32)
#define NUMLIB_CALL __cdecl
#ifdef NUMLIB_BUILDING
#define NUMLIB_API NUMLIB_EXTERN_C __declspec(dllexport)
#else
#define NUMLIB_API NUMLIB_EXTERN_C
#endif
#else
#define NUMLIB_CALL
#define NUMLIB_API NUMLIB_EXTERN_C __attribute__((visibility("default")))
#endif

#endif
