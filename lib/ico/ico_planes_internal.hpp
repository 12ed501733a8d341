// Plane reading for the ICO reader.
#ifndef ICONLIB_ICO_ICO_PLANES_INTERNAL_HPP
#define ICONLIB_ICO_ICO_PLANES_INTERNAL_HPP

#include <cstdio>

#include "../image/pixel_matrix.h"

namespace iconlib::ico {

// Reads an image's colour plane of depth b and then its mask plane at the
// current file position, with exactly the outcome of ico_read_plane for the
// colour plane followed by ico_read_plane for the mask: ICON_OK; ICON_ERR_READ
// or ICON_ERR_MEMORY with the matrix unchanged when the colour plane fails;
// the same with every pixel an opaque index when only the mask fails. When
// both arrive they are decoded in one pass over the matrix.
[[nodiscard]] int read_planes(std::FILE *file, PixelMatrix matrix, int b);

}  // namespace iconlib::ico

#endif
