// Rules about the image records that every layer applies the same way: the
// empty palette and matrix, how an image list tells its head from its images,
// and the owner of an image in no list. Header-only C++17 that needs nothing
// from the C++ run-time library; installed, since iconlib.hpp builds on it.
#ifndef ICONLIB_IMAGE_IMAGE_RECORDS_HPP
#define ICONLIB_IMAGE_IMAGE_RECORDS_HPP

#include <cstdint>
#include <memory>

#include "icon_image.h"

namespace iconlib {

// What a palette or matrix without storage is: the result of every failed
// allocation, and what a record holds once its storage has moved elsewhere.
inline constexpr Palette kEmptyPalette = {nullptr, 0};
inline constexpr PixelMatrix kEmptyMatrix = {nullptr, 0, 0};
// What a palette image keeps of its stored block: nothing.
inline constexpr IconData kNothingKept = {nullptr, 0};

// The list head's index. The list is circular, so a walk along `next` knows
// it has come round by meeting the head; images hold 0 or more.
inline constexpr int32_t kHeadIndex = -1;

// True for a record that is an image of a list: not null and not the head.
[[nodiscard]] constexpr bool is_list_image(const IconImage *record) noexcept {
    return record != nullptr && record->index != kHeadIndex;
}

// Frees an image with icon_free: the owner of an image that is in no list
// (a list's images belong to their document).
struct ImageFree {
    void operator()(IconImage *image) const noexcept { icon_free(image); }
};
using ImagePtr = std::unique_ptr<IconImage, ImageFree>;

}  // namespace iconlib

#endif
