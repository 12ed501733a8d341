/* C linkage and export of every public declaration of iconlib.
 *
 * The public headers are plain C11: records, constants and free functions.
 * The implementation is C++17, so each header wraps its declarations in
 * ICONLIB_BEGIN_DECLS / ICONLIB_END_DECLS to give them C linkage.
 *
 * The library is compiled with hidden symbol visibility, so a shared build
 * exports nothing but its public interface. The same pair of macros makes
 * every declaration between them visible (GCC and clang), so a function is
 * exported by being declared in a public header, without a mark of its own.
 * ICONLIB_API marks a single declaration outside such a block. */
#ifndef ICONLIB_RECORDS_ICONLIB_DECLS_H
#define ICONLIB_RECORDS_ICONLIB_DECLS_H

#if defined(__GNUC__) || defined(__clang__)
#define ICONLIB_API __attribute__((visibility("default")))
#define ICONLIB_VISIBILITY_PUSH_ _Pragma("GCC visibility push(default)")
#define ICONLIB_VISIBILITY_POP_ _Pragma("GCC visibility pop")
#else
#define ICONLIB_API
#define ICONLIB_VISIBILITY_PUSH_
#define ICONLIB_VISIBILITY_POP_
#endif

#ifdef __cplusplus
#define ICONLIB_BEGIN_DECLS \
    extern "C" {            \
    ICONLIB_VISIBILITY_PUSH_
#define ICONLIB_END_DECLS   \
    ICONLIB_VISIBILITY_POP_ \
    }
#else
#define ICONLIB_BEGIN_DECLS ICONLIB_VISIBILITY_PUSH_
#define ICONLIB_END_DECLS ICONLIB_VISIBILITY_POP_
#endif

#endif
