/* iconlib_svg: SVG pictures for iconlib, on librsvg.
 *
 * A vector picture is drawn at each size it is needed at, rather than one
 * large raster scaled down, so that small sizes keep their lines sharp.
 * Pictures are width x height x 4 bytes, R, G, B, A, rows top first, alpha
 * not premultiplied. Results are IconStatus values. Optional, as
 * iconlib_png is: link with iconlib::svg (CMake). */
#ifndef ICONLIB_SVG_ICONLIB_SVG_H
#define ICONLIB_SVG_ICONLIB_SVG_H

#include <stddef.h>
#include <stdint.h>

#include "iconlib.h"

ICONLIB_BEGIN_DECLS

/* The largest side a picture is drawn at, and the largest SVG file read. */
enum { ICON_SVG_MAX_SIDE = 8192 };
#define ICON_SVG_MAX_FILE_BYTES (64u * 1024u * 1024u)

/* The picture's own size in pixels (at 96 dots an inch), rounded to whole
 * pixels, from its width and height or else its viewBox, into *width and
 * *height. ICON_OK; ICON_ERR_FORMAT when librsvg refuses the document or it
 * gives no size (nor a viewBox), or a side outside 1 to ICON_SVG_MAX_SIDE;
 * ICON_ERR_OPEN when librsvg itself cannot be loaded (it is loaded on first
 * use, so that a program that draws no SVG never pays for it). */
int icon_svg_size_memory(const uint8_t *svg, size_t size, int32_t *width, int32_t *height);

/* Draws the document into a new side x side picture in *rgba (malloc
 * family, the caller frees it): scaled by the same factor both ways to fit
 * the square, centred on a transparent square when it is not one (a square
 * document fills it exactly as rsvg-convert -w SIDE -h SIDE draws it).
 * External files the document names are not read. ICON_OK; ICON_ERR_FORMAT
 * (a document librsvg refuses or that gives no size, a side outside 1 to
 * ICON_SVG_MAX_SIDE); ICON_ERR_MEMORY; ICON_ERR_OPEN (librsvg cannot be
 * loaded). On failure *rgba is left alone. */
int icon_svg_render_memory(const uint8_t *svg, size_t size, int32_t side, uint8_t **rgba);

/* The file at path read whole (regular files of at most
 * ICON_SVG_MAX_FILE_BYTES) into *svg and *size (malloc family, the caller
 * frees it). ICON_OK; ICON_ERR_OPEN; ICON_ERR_READ; ICON_ERR_FORMAT (too
 * large); ICON_ERR_MEMORY. */
int icon_svg_read_file(const char *path, uint8_t **svg, size_t *size);

ICONLIB_END_DECLS

#endif
