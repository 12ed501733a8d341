// Resampling into a true-colour image: area averaging on premultiplied alpha.
//
// Target column X of tw covers source columns X x sw / tw to (X + 1) x sw /
// tw. Measured in units of 1 / tw of a source column, every bound is a whole
// number, and so is every overlap of a target column with a source column:
// the weights are exact integers (those of a column sum to sw), and likewise
// for rows. A target cell's sums of alpha and of colour x alpha, weighted by
// the product of its column and row weights, are exact in 32 bits (they are
// at most 255 x 255 x sw x sh, below 2^32 for sides up to 256), so the result
// depends on no order of additions and no rounding but the last:
//
//     alpha  = round(sum of alpha x w / (sw x sh))
//     colour = round(sum of colour x alpha x w / sum of alpha x w)
//
// (halves up), and a cell of alpha 0 is 0 throughout. The sums are formed
// columns first, then rows; the integers make both orders the same.
#ifndef ICONLIB_RESAMPLE_RGBA_RESAMPLE_HPP
#define ICONLIB_RESAMPLE_RGBA_RESAMPLE_HPP

#include "iconlib/icon_image.h"
#include "iconlib/pixel_matrix.h"

namespace iconlib {

// A new matrix of target's sides holding source's picture (any kind with a
// picture that needs no codec) resampled as above; at equal sides the
// picture exactly. The empty matrix when the source has no such picture or
// storage is short.
[[nodiscard]] PixelMatrix rgba_resampled(const IconImage *target, const IconImage *source) noexcept;

}  // namespace iconlib

#endif
