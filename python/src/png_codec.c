/* The PNG codec of iconlib_png in a shared object of the package's own.
 *
 * iconlib_png is a static library (position-independent beside a shared
 * core), so a caller that loads the core at run time links it into an object
 * of its own: this one. It is not a Python module; the package loads it with
 * ctypes beside the core (whose soname it needs) and hands the codec record
 * to the core's calls. */
#include <stdlib.h>

#include "iconlib_png.h"

#if defined(__GNUC__)
#define ICONLIB_PYTHON_EXPORT __attribute__((visibility("default")))
#else
#define ICONLIB_PYTHON_EXPORT
#endif

ICONLIB_PYTHON_EXPORT const IconPngCodec *iconlib_python_png_codec(void) {
    return icon_png_codec();
}

/* Releases a stream the codec's encode gave (from the malloc family). */
ICONLIB_PYTHON_EXPORT void iconlib_python_png_free(uint8_t *png) {
    free(png);
}
