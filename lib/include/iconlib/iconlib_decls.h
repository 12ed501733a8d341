/* C linkage and export of every public declaration of iconlib.
 *
 * The public headers are plain C11: records, constants and free functions.
 * The implementation is C++17, so each header wraps its declarations in
 * ICONLIB_BEGIN_DECLS / ICONLIB_END_DECLS to give them C linkage.
 *
 * Every public function (and object) carries ICONLIB_API, and only those
 * are exported from a shared build: the library is compiled with hidden
 * symbol visibility, so a declaration without the mark stays inside it.
 *   - GCC and clang: default visibility, the same for the library and for
 *     its callers.
 *   - Windows (and Cygwin): __declspec(dllexport) while the shared library
 *     itself is built (ICONLIB_BUILDING_SHARED, which its build defines),
 *     __declspec(dllimport) for a caller of the shared library
 *     (ICONLIB_SHARED, which the CMake package and pkg-config give callers
 *     of a shared build), and nothing for the static library. */
#ifndef ICONLIB_ICONLIB_DECLS_H
#define ICONLIB_ICONLIB_DECLS_H

#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(ICONLIB_BUILDING_SHARED)
#define ICONLIB_API __declspec(dllexport)
#elif defined(ICONLIB_SHARED)
#define ICONLIB_API __declspec(dllimport)
#else
#define ICONLIB_API
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define ICONLIB_API __attribute__((visibility("default")))
#else
#define ICONLIB_API
#endif

#ifdef __cplusplus
#define ICONLIB_BEGIN_DECLS extern "C" {
#define ICONLIB_END_DECLS }
#else
#define ICONLIB_BEGIN_DECLS
#define ICONLIB_END_DECLS
#endif

#endif
