/*
 * Wraps the public declarations in C linkage when compiled as C++.
 */
#ifndef NUBO_DECLS_H
#define NUBO_DECLS_H

#ifdef __cplusplus
#define NUBO_BEGIN_DECLS extern "C" {
#define NUBO_END_DECLS }
#else
#define NUBO_BEGIN_DECLS
#define NUBO_END_DECLS
#endif

#endif
