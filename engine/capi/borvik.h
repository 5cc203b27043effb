/*
 * borvik.h: the C interface of the agent engine (libborvik_c).
 *
 * Conventions:
 *   - Texts are NUL-terminated UTF-8.
 *   - A text handed out by a borvik_ function through an out-parameter is allocated with the C
 *     allocator and owned by the caller, who releases it with borvik_free_string().
 *   - Nothing throws across this interface.
 */
#ifndef BORVIK_H_
#define BORVIK_H_

#include <stdint.h>

#if defined(__GNUC__)
#define BORVIK_EXPORT __attribute__((visibility("default")))
#else
#define BORVIK_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes returned by the engine's functions. */
#define BORVIK_OK 0
#define BORVIK_ERROR (-1)
#define BORVIK_INVALID_ARGUMENT (-2)
#define BORVIK_NOT_INITIALIZED (-3)
#define BORVIK_ENGINE_ERROR (-4)

/* Releases a text handed out by a borvik_ function. A null pointer is ignored. */
BORVIK_EXPORT void borvik_free_string(char* s);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* BORVIK_H_ */
