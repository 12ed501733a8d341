/* Pictures: images as plain RGBA, and images made from pictures.
 *
 * A picture is width x height x 4 bytes, R, G, B, A, rows top first, alpha
 * not premultiplied. PNG decoding and encoding come in through a codec record
 * the caller passes (the core library has no PNG code of its own); a null
 * codec makes every PNG operation fail with ICON_ERR_FORMAT. */
#ifndef ICONLIB_PICTURE_ICON_PICTURE_H
#define ICONLIB_PICTURE_ICON_PICTURE_H

#include <stdint.h>

#include "../image/icon_document.h"
#include "../image/icon_image.h"
#include "../records/iconlib_decls.h"

ICONLIB_BEGIN_DECLS

/* PNG streams to and from pictures. decode fills rgba (width x height x 4,
 * the size the caller read from the stream's IHDR) and gives an IconStatus;
 * encode gives a new stream from the malloc family in *png and *size. */
typedef struct IconPngCodec {
    int (*decode)(const uint8_t *png, uint32_t size, uint8_t *rgba, int32_t width, int32_t height);
    int (*encode)(const uint8_t *rgba, int32_t width, int32_t height, uint8_t **png,
                  uint32_t *size);
} IconPngCodec;

/* The picture's size: a palette image's matrix; a kept image's stored picture
 * (each side 1 to 256), or {0, 0} when its header says nothing readable. */
IconSize icon_picture_size(const IconImage *image);

/* Bits per pixel of the picture: bmih.biBitCount for a palette image and a
 * kept bitmap, bit depth x channels for a PNG; 0 when unreadable. */
int32_t icon_picture_bits(const IconImage *image);

/* Renders image into rgba, which holds icon_picture_size(image) pixels.
 * ICON_OK; ICON_ERR_READ when the kept block is cut short (what it holds is
 * rendered, the rest transparent); ICON_ERR_FORMAT when the header describes
 * no picture of 1 to 256 per side, or a PNG image meets a null codec;
 * ICON_ERR_MEMORY. */
int icon_render_rgba(const IconImage *image, uint8_t *rgba, const IconPngCodec *png);

/* A new unlinked palette image of exactly `colours` entries (1 to 256) from a
 * picture of sides 1 to 255: alpha below 128 is masked; exact when the
 * picture's opaque colours (and black for masked pixels, while there is room)
 * fit, otherwise a deterministic quantizer reduces them and palette_nearest
 * maps each pixel. Null on a bad size or count, or for want of storage. */
IconImage *icon_palette_from_rgba(const uint8_t *rgba, int32_t width, int32_t height,
                                  int32_t colours);

/* A new unlinked kept 32-bit bitmap (sides 1 to 256) holding the picture, its
 * AND mask set where alpha is below 128. Null on a bad size or no storage. */
IconImage *icon_bitmap_from_rgba(const uint8_t *rgba, int32_t width, int32_t height);

/* A new unlinked kept PNG image (sides 1 to 256) encoded by the codec. Null
 * on a bad size, a null codec, a failed encode, or no storage. */
IconImage *icon_png_from_rgba(const uint8_t *rgba, int32_t width, int32_t height,
                              const IconPngCodec *png);

/* Resizes the picture src (sw x sh, each side 1 to 8192) into dst (dw x dh,
 * each side 1 to 256), both pictures as above; src and dst must not overlap.
 * A separable Lanczos-3 filter on alpha-premultiplied samples, rows first,
 * the kernel stretched by n_in / n_out when reducing; enlarging uses the same
 * filter. Fixed-point weights that sum exactly to one keep a uniformly
 * coloured picture exactly its colour; a fully transparent result pixel is
 * 0, 0, 0, 0, and the colour of fully transparent source pixels reaches no
 * other pixel. At the same size dst is src with that rule applied.
 * ICON_OK; ICON_ERR_FORMAT for a null picture or a side out of range;
 * ICON_ERR_MEMORY for want of working storage. dst is untouched on failure.
 * No state is kept between calls. */
int icon_picture_resize(const uint8_t *src, int32_t sw, int32_t sh, uint8_t *dst, int32_t dw,
                        int32_t dh);

ICONLIB_END_DECLS

#endif
