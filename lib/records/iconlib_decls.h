/* C linkage for every public declaration of iconlib.
 *
 * The public headers are plain C11: records, constants and free functions.
 * The implementation is C++17, so each header wraps its declarations in
 * ICONLIB_BEGIN_DECLS / ICONLIB_END_DECLS to give them C linkage. */
#ifndef ICONLIB_RECORDS_ICONLIB_DECLS_H
#define ICONLIB_RECORDS_ICONLIB_DECLS_H

#ifdef __cplusplus
#define ICONLIB_BEGIN_DECLS extern "C" {
#define ICONLIB_END_DECLS }
#else
#define ICONLIB_BEGIN_DECLS
#define ICONLIB_END_DECLS
#endif

#endif
