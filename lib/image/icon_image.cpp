#include "iconlib/icon_image.h"

#include <cstdlib>
#include <cstring>

#include "../records/ico_record_sizes.hpp"
#include "iconlib/ico_records.h"
#include "iconlib/image_records.hpp"
#include "rgba_cells.hpp"

namespace {
using iconlib::kEmptyMatrix;
using iconlib::kEmptyPalette;
using iconlib::kNothingKept;

// A copy of a kept block, or nothing kept when storage is short.
IconData kept_copy(IconData kept) {
    if (kept.bytes == nullptr || kept.size == 0) return kNothingKept;
    auto *bytes = static_cast<uint8_t *>(std::malloc(kept.size));
    if (bytes == nullptr) return kNothingKept;
    std::memcpy(bytes, kept.bytes, kept.size);
    return IconData{bytes, kept.size};
}
}  // namespace

extern "C" {

void icon_head_init(IconImage *head) {
    // The header fields of a standard 32 x 32 icon of 16 colours at 4 bits;
    // no operation reads them from a head, walks stop at its index of -1.
    head->ih = IconDirEntry{32, 32, 16, 0, IconHotspot{0, 0}, 0, 0};
    head->bmih = BitmapInfoHeader{ICO_BITMAP_HEADER_SIZE, 32, 64, 1, 4, 0, 0, 0, 0, 0, 0};
    head->status = ICON_STATUS_HEAD;
    head->palette = kEmptyPalette;
    head->pixel = kEmptyMatrix;
    head->kept = kNothingKept;
    head->next = head;
    head->prev = head;
    head->index = iconlib::kHeadIndex;
}

IconImage *icon_new(int32_t width, int32_t height, int32_t colours) {
    auto *image = static_cast<IconImage *>(std::calloc(1, sizeof(IconImage)));
    if (image == nullptr) return nullptr;
    image->status = ICON_OK;
    image->palette = kEmptyPalette;
    image->pixel = kEmptyMatrix;
    image->kept = kNothingKept;
    image->next = nullptr;
    image->prev = nullptr;
    image->index = 0;

    // Success is judged by comparing what was obtained with what was asked
    // for: both sides 0 (or negative) give the empty matrix, as 0 (or
    // negative) colours give the empty palette.
    image->pixel = pixel_matrix_new(width, height);
    if (image->pixel.width < width || image->pixel.height < height) {
        std::free(image);
        return nullptr;
    }
    image->palette = palette_new(colours);
    if (image->palette.count < colours) {
        pixel_matrix_free(image->pixel);
        std::free(image);
        return nullptr;
    }
    return image;
}

IconImage *icon_new_rgba(int32_t width, int32_t height) {
    using iconlib::kRgbaMaxSide;
    if (width < 1 || width > kRgbaMaxSide || height < 1 || height > kRgbaMaxSide) return nullptr;
    IconImage *image = icon_new(0, 0, 0);
    if (image == nullptr) return nullptr;
    image->pixel = iconlib::matrix_new(width, height, kRgbaMaxSide);
    if (image->pixel.cols == nullptr) {
        icon_free(image);
        return nullptr;
    }
    // The directory keeps a side of 256 as 0.
    image->ih.Width = static_cast<uint8_t>(width == kRgbaMaxSide ? 0 : width);
    image->ih.Height = static_cast<uint8_t>(height == kRgbaMaxSide ? 0 : height);
    // The header it is saved with, which is also what marks its kind: one
    // plane of blue, green, red and alpha bytes, biHeight counting the AND
    // mask's rows too, biSizeImage the colour plane.
    const auto rows = static_cast<uint32_t>(height);
    const auto stride = static_cast<uint32_t>(width) * 4u;
    image->bmih = BitmapInfoHeader{ICO_BITMAP_HEADER_SIZE,
                                   width,
                                   2 * height,
                                   1,
                                   iconlib::kRgbaBits,
                                   0,
                                   rows * stride,
                                   0,
                                   0,
                                   0,
                                   0};
    return image;
}

void icon_free(IconImage *image) {
    if (image == nullptr) return;
    pixel_matrix_free(image->pixel);
    palette_free(image->palette);
    std::free(image->kept.bytes);
    std::free(image);
}

IconImage *icon_assign(IconImage *destination, const IconImage *source) {
    pixel_matrix_free(destination->pixel);
    palette_free(destination->palette);
    std::free(destination->kept.bytes);
    *destination = *source;
    // Without storage for a copy the destination gets the empty palette,
    // matrix or kept block, never the source's storage.
    destination->palette = palette_dup(source->palette);
    destination->pixel = pixel_matrix_copy(source->pixel);
    destination->kept = kept_copy(source->kept);
    return destination;
}

int32_t icon_kind(const IconImage *image) {
    static constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (image->kept.bytes == nullptr)
        return iconlib::is_rgba(image) ? ICON_KIND_RGBA : ICON_KIND_PALETTE;
    if (image->kept.size >= sizeof kPngSignature &&
        std::memcmp(image->kept.bytes, kPngSignature, sizeof kPngSignature) == 0)
        return ICON_KIND_PNG;
    return ICON_KIND_BITMAP;
}

IconImage *icon_dup(const IconImage *source) {
    IconImage *copy = icon_new(0, 0, 0);
    if (copy == nullptr) return nullptr;
    return icon_assign(copy, source);
}

}  // extern "C"
