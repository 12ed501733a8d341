// Plane reading for the ICO reader.
#ifndef ICONLIB_ICO_ICO_PLANES_INTERNAL_HPP
#define ICONLIB_ICO_ICO_PLANES_INTERNAL_HPP

#include <cstdint>

#include "iconlib/pixel_matrix.h"

namespace iconlib::ico {

// Reads an image's colour plane of depth b and then its mask plane from the
// size bytes at bytes (null when size is 0), with exactly the outcome of
// ico_read_plane for the colour plane followed by ico_read_plane for the
// mask on a file of those bytes: ICON_OK; ICON_ERR_READ with the matrix
// unchanged when the colour plane is cut short; the same with every pixel an
// opaque index when only the mask is. ICON_ERR_MEMORY for a depth over 8.
// Both planes are decoded in one pass over the matrix.
[[nodiscard]] int read_planes(const uint8_t *bytes, uint64_t size, PixelMatrix matrix, int b);

}  // namespace iconlib::ico

#endif
