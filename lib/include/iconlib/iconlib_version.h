/* The library's version, for the preprocessor and at run time.
 *
 * The build reads its project version from these three lines, so the header
 * and the installed package (CMake and pkg-config) always agree. A program
 * compiled against one version can ask the library it runs with for its own:
 * a shared library may be newer than the header the program was built with. */
#ifndef ICONLIB_RECORDS_ICONLIB_VERSION_H
#define ICONLIB_RECORDS_ICONLIB_VERSION_H

#include <stdint.h>

#include "iconlib_decls.h"

#define ICONLIB_VERSION_MAJOR 0
#define ICONLIB_VERSION_MINOR 1
#define ICONLIB_VERSION_PATCH 0

/* The three numbers as one integer, MAJOR * 10000 + MINOR * 100 + PATCH, for
 * comparisons such as `#if ICONLIB_VERSION >= 100`. */
#define ICONLIB_VERSION \
    (ICONLIB_VERSION_MAJOR * 10000 + ICONLIB_VERSION_MINOR * 100 + ICONLIB_VERSION_PATCH)

ICONLIB_BEGIN_DECLS

/* The version of the library linked in, as "MAJOR.MINOR.PATCH" (a static
 * string, never null). */
ICONLIB_API const char *iconlib_version(void);

/* The same version as the integer ICONLIB_VERSION of the library linked in. */
ICONLIB_API int32_t iconlib_version_number(void);

ICONLIB_END_DECLS

#endif
