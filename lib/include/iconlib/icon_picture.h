/* Pictures: images as plain RGBA, and images made from pictures.
 *
 * A picture is width x height x 4 bytes, R, G, B, A, rows top first, alpha
 * not premultiplied. PNG decoding and encoding come in through a codec record
 * the caller passes (the core library has no PNG code of its own); a null
 * codec makes every PNG operation fail with ICON_ERR_FORMAT. */
#ifndef ICONLIB_PICTURE_ICON_PICTURE_H
#define ICONLIB_PICTURE_ICON_PICTURE_H

#include <stdint.h>

#include "icon_document.h"
#include "icon_image.h"
#include "iconlib_decls.h"

ICONLIB_BEGIN_DECLS

/* PNG streams to and from pictures. decode fills rgba (width x height x 4,
 * the size the caller read from the stream's IHDR) and gives an IconStatus;
 * encode gives a new stream from the malloc family in *png and *size. */
typedef struct IconPngCodec {
    int (*decode)(const uint8_t *png, uint32_t size, uint8_t *rgba, int32_t width, int32_t height);
    int (*encode)(const uint8_t *rgba, int32_t width, int32_t height, uint8_t **png,
                  uint32_t *size);
} IconPngCodec;

/* The picture's size: a palette or true-colour image's matrix; a kept
 * bitmap's biWidth x biHeight / 2 when its header is at least 40 bytes and
 * both sides are 1 to 256 (whatever its depth and coding), or one is past 256,
 * both are at most 8192 and the kept block holds the whole colour plane; a
 * PNG's IHDR sides (1 to 8192, valid colour type and depth); else {0, 0}.
 * A directory entry describes sides up to 256 (0 for 256); past that its 0
 * means "see the image", and this is the size. */
ICONLIB_API IconSize icon_picture_size(const IconImage *image);

/* Bits per pixel of the picture: bmih.biBitCount for a palette image (32 for
 * a true-colour one), the stored biBitCount for a kept bitmap, bit depth x
 * channels for a PNG; 0 when icon_picture_size is {0, 0}. */
ICONLIB_API int32_t icon_picture_bits(const IconImage *image);

/* Renders image into rgba, which holds icon_picture_size(image) pixels (the
 * caller's storage; nothing is allocated). A palette image: an opaque pixel is
 * its palette colour with alpha 255 (an index past the palette: opaque black),
 * a masked pixel 0, 0, 0, 0. A true-colour image: each cell's bytes as they
 * are (0xAARRGGBB as R, G, B, A), a transparent cell's colour bits too. A
 * kept bitmap of 1 to 8 bits (through its colour table), 16 (5-5-5, or by bit
 * fields), 24 or 32 bits: alpha from the pixels' alpha values when the bitmap
 * has them and any is non-zero, else from the AND mask (a set bit gives 0, 0,
 * 0, 0). A kept PNG through png->decode. ICON_OK; ICON_ERR_READ when the kept
 * block is cut short (what it holds is rendered, the rest transparent);
 * ICON_ERR_FORMAT when the header describes no picture (icon_picture_size {0, 0}),
 * or one of a depth or coding other than those (the picture is then all 0),
 * or a PNG image meets a null codec; for a PNG, any other status its codec
 * gives. */
ICONLIB_API int icon_render_rgba(const IconImage *image, uint8_t *rgba, const IconPngCodec *png);

/* A new unlinked palette image of exactly `colours` entries (1 to 256) from a
 * picture of sides 1 to 255, headers as the writer sets them. Alpha below 128
 * is masked. When the opaque colours fit they become the palette (sorted by
 * value) and every pixel keeps its colour; a masked pixel takes an exactly
 * black entry, the picture's own or a spare one, else the nearest to black.
 * Otherwise one entry is set aside as black for masked pixels (when there
 * are any and colours > 1), a median-cut quantizer (deterministic) picks the
 * rest, and each pixel takes palette_nearest of its colour. Null on a bad
 * size or count, or for want of storage (nothing then allocated). */
ICONLIB_API IconImage *icon_palette_from_rgba(const uint8_t *rgba, int32_t width, int32_t height,
                                              int32_t colours);

/* A new unlinked kept 32-bit bitmap (sides 1 to 256): 40-byte header, the
 * pixels as blue, green, red, alpha, rows bottom first, the AND mask set
 * where alpha is below 128. Its directory entry is an icon's (Width/Height 0
 * for 256, planes 1 and 32 bits in the two hotspot words: a cursor's caller
 * sets its hotspot there). Null on a bad size or no storage. */
ICONLIB_API IconImage *icon_bitmap_from_rgba(const uint8_t *rgba, int32_t width, int32_t height);

/* A new unlinked true-colour image (ICON_KIND_RGBA, as icon_new_rgba) holding
 * the picture (sides 1 to 256) exactly, every pixel's bytes as they are. Null
 * on a bad size or no storage. */
ICONLIB_API IconImage *icon_rgba_from_rgba(const uint8_t *rgba, int32_t width, int32_t height);

/* A new unlinked kept PNG image (sides 1 to 8192) encoded by png->encode, its
 * directory entry as for icon_bitmap_from_rgba (a side of 256 or more as 0:
 * readers take a larger picture's size from the stream; Windows skips such
 * entries, browsers and viewers show them). Null on a bad size, a null
 * codec, a failed encode, a stream that does not describe this picture
 * whole, or no storage. */
ICONLIB_API IconImage *icon_png_from_rgba(const uint8_t *rgba, int32_t width, int32_t height,
                                          const IconPngCodec *png);

/* Resizes the picture src (sw x sh, each side 1 to 8192) into dst (dw x dh,
 * each side 1 to 8192), both pictures as above; src and dst must not overlap.
 * A separable Lanczos-3 filter on alpha-premultiplied samples, rows first,
 * the kernel stretched by n_in / n_out when reducing; enlarging uses the same
 * filter. Fixed-point weights that sum exactly to one keep a uniformly
 * coloured picture exactly its colour; a fully transparent result pixel is
 * 0, 0, 0, 0, and the colour of fully transparent source pixels reaches no
 * other pixel. At the same size dst is src with that rule applied.
 * ICON_OK; ICON_ERR_FORMAT for a null picture or a side out of range;
 * ICON_ERR_MEMORY for want of working storage. dst is untouched on failure.
 * No state is kept between calls. */
ICONLIB_API int icon_picture_resize(const uint8_t *src, int32_t sw, int32_t sh, uint8_t *dst,
                                    int32_t dw, int32_t dh);

/* Resizes the picture src (sw x sh, each side 1 to 8192) centred on a
 * transparent square of its longer side, at ((side - sw) / 2, (side - sh) /
 * 2) rounded down, into dst (side x side, 1 to 8192): exactly what building
 * that square and passing it to icon_picture_resize gives, without storage
 * for the square (which for 8192 x 1 would be 256 MB). Results as for
 * icon_picture_resize. */
ICONLIB_API int icon_picture_resize_square(const uint8_t *src, int32_t sw, int32_t sh, uint8_t *dst,
                                           int32_t side);

ICONLIB_END_DECLS

#endif
