/* iconlib_png: PNG streams and .png files for iconlib, on libspng.
 *
 * The core library holds PNG entries of icon files byte for byte but has no
 * PNG code of its own; this library gives it a codec (icon_png_codec, passed
 * to icon_render_rgba, icon_png_from_rgba and icon_change_kind) and reads and
 * writes .png files as pictures: width x height x 4 bytes, R, G, B, A, rows
 * top first, alpha not premultiplied. Results are IconStatus values. Link
 * with iconlib::png (CMake) or iconlib-png (pkg-config). */
#ifndef ICONLIB_PNG_ICONLIB_PNG_H
#define ICONLIB_PNG_ICONLIB_PNG_H

#include <stdint.h>

#include "iconlib.h"

/* iconlib_png is always a static library, linked into the caller's program
 * or shared object: its functions keep default visibility (so such a shared
 * object may export them) and are never imported from a DLL. */
#if defined(__GNUC__) || defined(__clang__)
#define ICONLIB_PNG_API __attribute__((visibility("default")))
#else
#define ICONLIB_PNG_API
#endif

ICONLIB_BEGIN_DECLS

/* The largest side of a picture read from a .png file, and the largest .png
 * file read (bytes). Icon entries hold at most 256 x 256; larger pictures are
 * taken so that they can be resized down. */
enum { ICON_PNG_MAX_SIDE = 8192 };
#define ICON_PNG_MAX_FILE_BYTES (256u * 1024u * 1024u)

/* The codec record over libspng; static, never null.
 *   decode(png, size, rgba, width, height): any colour type and bit depth to
 *     8-bit RGBA (16-bit channels keep their high byte; tRNS applies; no
 *     gamma). The stream's IHDR must give exactly width x height, else
 *     ICON_ERR_FORMAT. rgba (width x height x 4 bytes) is cleared first, and
 *     rows decoded before a failure stay in it. A stream cut short gives
 *     ICON_ERR_READ (the rows it holds are decoded); a stream libspng refuses
 *     gives ICON_ERR_FORMAT; ICON_ERR_MEMORY, or ICON_ERR_FORMAT when the
 *     decompressor runs out of storage part-way (libspng reports that as a
 *     broken stream).
 *   encode(rgba, width, height, png, size): an 8-bit RGBA PNG stream of the
 *     picture (sides 1 to ICON_PNG_MAX_SIDE) in *png, from the malloc family
 *     (the caller frees it), its length in *size. ICON_OK;
 *     ICON_ERR_FORMAT on a bad size or null argument; ICON_ERR_MEMORY. On
 *     failure *png and *size are left alone. */
ICONLIB_PNG_API const IconPngCodec *icon_png_codec(void);

/* Reads the .png file at path into a new picture in *rgba (malloc family,
 * the caller frees it) and its size in *width and *height. ICON_OK;
 * ICON_ERR_OPEN (cannot open, or not a regular file); ICON_ERR_READ (the
 * stream is cut short, or reading failed); ICON_ERR_FORMAT (not a PNG
 * stream libspng accepts, a side outside 1 to ICON_PNG_MAX_SIDE, or a file
 * larger than ICON_PNG_MAX_FILE_BYTES); ICON_ERR_MEMORY (or ICON_ERR_FORMAT,
 * as for decode). On failure the
 * outputs are left alone and nothing stays allocated. */
ICONLIB_PNG_API int icon_png_read_file(const char *path, uint8_t **rgba, int32_t *width,
                                       int32_t *height);

/* icon_png_read_file that also hands back the file's PNG stream, whole and
 * exactly as read, in *png and *size (malloc family, the caller frees it),
 * when png is not null: the decoded picture is that stream's, so the stream
 * can be stored as it is. */
ICONLIB_PNG_API int icon_png_read_file_stream(const char *path, uint8_t **rgba, int32_t *width,
                                              int32_t *height, uint8_t **png, uint32_t *size);

/* Writes the picture as an 8-bit RGBA .png file at path (sides 1 to
 * ICON_PNG_MAX_SIDE). Like ico_save, an existing regular file is replaced
 * only when the new one is whole: a temporary file beside it is written,
 * flushed, closed and renamed over it; devices, FIFOs and symbolic links are
 * written in place. ICON_OK; ICON_ERR_OPEN (nothing could be created);
 * ICON_ERR_WRITE (a write, flush, close or rename failed: no temporary file
 * is left and an old file is untouched); ICON_ERR_FORMAT (bad size or null
 * argument); ICON_ERR_MEMORY. */
ICONLIB_PNG_API int icon_png_write_file(const char *path, const uint8_t *rgba, int32_t width,
                                        int32_t height);

/* Writes size bytes of a PNG stream as the .png file at path, replacing an
 * old file as icon_png_write_file does; the stream is not checked. ICON_OK,
 * ICON_ERR_OPEN, ICON_ERR_WRITE. */
ICONLIB_PNG_API int icon_png_write_stream(const char *path, const uint8_t *png, uint32_t size);

/* Checks that a PNG stream of 8-bit RGBA rows, not interlaced, is whole,
 * without decoding its picture: the header, every chunk's CRC, the critical
 * chunks in their order, and the image data inflating to exactly the rows of
 * the header, each with a known filter type. A stream that passes decodes
 * whole, so it can be copied as it stands; a stream of any other form is
 * ICON_ERR_FORMAT whether or not a full decode would take it. The sides go
 * to *width and *height when those are not null. ICON_OK; ICON_ERR_READ
 * (cut short before IEND); ICON_ERR_FORMAT; ICON_ERR_MEMORY. */
ICONLIB_PNG_API int icon_png_check_plain_stream(const uint8_t *png, uint32_t size, int32_t *width,
                                                int32_t *height);

/* One frame of an animated PNG: a picture of the animation's size (width x
 * height x 4 bytes, RGBA as above), shown for delay_num / delay_den seconds
 * (delay_den not 0; a delay of 0 shows the next frame at once). */
typedef struct IconApngFrame {
    const uint8_t *rgba;
    uint32_t delay_num;
    uint32_t delay_den;
} IconApngFrame;

/* An animated PNG stream (acTL, fcTL and fdAT chunks beside the usual ones)
 * of count frames in order, each width x height (sides 1 to
 * ICON_PNG_MAX_SIDE) and drawn whole over the one before it, played plays
 * times (0: for ever). The first frame is also the stream's still image,
 * which readers without animation show. Each frame's image data is what
 * the codec's encode makes of its picture; frames of one picture (the same
 * rgba pointer) share its encoding. A delay whose reduced fraction has a
 * term past 65535 (the format's 16 bits) is stored as the nearest fraction
 * that fits, and one past 65535 seconds as 65535 seconds. The stream goes
 * to *png (malloc family, the caller frees it), its length to *size.
 * ICON_OK; ICON_ERR_FORMAT (a bad size, count 0, a null pointer, a
 * delay_den of 0, plays past 2^31 - 1); ICON_ERR_MEMORY (also when the
 * stream would pass 4 GiB). On failure *png and *size are left alone. */
ICONLIB_PNG_API int icon_apng_encode(const IconApngFrame *frames, uint32_t count, int32_t width,
                                     int32_t height, uint32_t plays, uint8_t **png, uint32_t *size);

/* A short lower-case text for a status of a .png file operation, worded for
 * pictures where icon_status_text speaks of icon files (ICON_ERR_FORMAT:
 * "not a PNG picture of 1 to 8192 pixels a side"); static, never null. */
ICONLIB_PNG_API const char *icon_png_status_text(int status);

ICONLIB_END_DECLS

#endif
