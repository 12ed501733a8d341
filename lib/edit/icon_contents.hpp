// Moving one image's picture into another.
//
// Restoring a recorded change and replacing an image's contents both hand an
// image the headers, status, palette, pixels and kept block of a donor record while the
// image keeps its own links and index, so the list around it and every step
// or caller that names it stay valid. The storage moves rather than being
// copied: nothing is allocated, so the move cannot fail.
#ifndef ICONLIB_EDIT_ICON_CONTENTS_HPP
#define ICONLIB_EDIT_ICON_CONTENTS_HPP

#include <cstdlib>
#include <utility>

#include "iconlib/icon_image.h"
#include "iconlib/image_records.hpp"

namespace iconlib {

// Frees image's palette, matrix and kept block, gives it donor's ih, bmih,
// status, palette, pixel and kept, and leaves donor with the empty palette
// and matrix and nothing kept.
inline void move_contents(IconImage *image, IconImage *donor) noexcept {
    pixel_matrix_free(image->pixel);
    palette_free(image->palette);
    std::free(image->kept.bytes);
    image->ih = donor->ih;
    image->bmih = donor->bmih;
    image->status = donor->status;
    image->palette = donor->palette;
    image->pixel = donor->pixel;
    image->kept = donor->kept;
    donor->palette = kEmptyPalette;
    donor->pixel = kEmptyMatrix;
    donor->kept = kNothingKept;
}

// Exchanges the headers, status, palette, pixels and kept block of two
// records; each keeps its own links and index. Undoing and redoing a change
// swap the image with the copy its step keeps, so the step then holds the
// picture to go back to. Nothing is allocated.
inline void swap_contents(IconImage *image, IconImage *other) noexcept {
    std::swap(image->ih, other->ih);
    std::swap(image->bmih, other->bmih);
    std::swap(image->status, other->status);
    std::swap(image->palette, other->palette);
    std::swap(image->pixel, other->pixel);
    std::swap(image->kept, other->kept);
}

}  // namespace iconlib

#endif
