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

#include "../image/icon_image.h"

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
    donor->palette = Palette{nullptr, 0};
    donor->pixel = PixelMatrix{nullptr, 0, 0};
    donor->kept = IconData{nullptr, 0};
}

}  // namespace iconlib

#endif
