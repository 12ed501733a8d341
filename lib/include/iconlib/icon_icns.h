/* Apple icon files (.icns): a list of typed chunks, held as stored.
 *
 * A file is an 8-byte header ("icns" and the file's length, big-endian) and
 * chunks, each a four-character type, a big-endian length that counts its own
 * 8-byte header, and data. The library keeps every chunk's data byte for byte
 * in file order, so a file loaded and saved unchanged comes back the same;
 * it renders the chunks that hold pictures:
 *   - PNG streams (ic07 to ic14, icp4 to icp6, and ic04/ic05 when they hold
 *     one), through the PNG codec the caller passes, as kept PNG entries of
 *     icon files are;
 *   - 24-bit colour packed by runs (is32, il32, ih32, it32) with the 8-bit
 *     alpha of the chunk of the same size (s8mk, l8mk, h8mk, t8mk), wherever
 *     in the file that chunk is;
 *   - ARGB (ic04, ic05: "ARGB", then alpha, red, green and blue, each plane
 *     packed by runs);
 *   - 1-bit pictures with their masks (ICN#, ics#, ich#, icm#), and 4- and
 *     8-bit pictures in the fixed system palettes (icl4, icl8, ics4, ics8,
 *     ich4, ich8, icm4, icm8), whose mask is the 1-bit chunk of their size.
 * JPEG 2000 streams are kept and listed but not decoded; tables of contents
 * (TOC), version (icnV), name and every unknown chunk are kept.
 *
 * Records' storage comes from the C allocator; icon_icns_free releases it. */
#ifndef ICONLIB_ICNS_ICON_ICNS_H
#define ICONLIB_ICNS_ICON_ICNS_H

#include <stddef.h>
#include <stdint.h>

#include "ico_records.h"
#include "icon_picture.h"
#include "iconlib_decls.h"

ICONLIB_BEGIN_DECLS

/* A chunk type as the number its four characters make, first one highest:
 * ICON_ICNS_TYPE('i', 's', '3', '2') is the type of an is32 chunk. */
#define ICON_ICNS_TYPE(a, b, c, d)                                                               \
    ((uint32_t)(uint8_t)(a) << 24 | (uint32_t)(uint8_t)(b) << 16 | (uint32_t)(uint8_t)(c) << 8 | \
     (uint32_t)(uint8_t)(d))

/* What a chunk holds, from its type and (for the types that may hold one of
 * several codings) its first bytes. */
enum {
    ICON_ICNS_OTHER = 0,    /* a type the library does not read; kept */
    ICON_ICNS_PNG = 1,      /* a PNG stream */
    ICON_ICNS_JPEG2000 = 2, /* a JPEG 2000 file or code stream; kept, not decoded */
    ICON_ICNS_RLE24 = 3,    /* is32, il32, ih32, it32: red, green, blue planes by runs */
    ICON_ICNS_MASK8 = 4,    /* s8mk, l8mk, h8mk, t8mk: the alpha of the 24-bit chunk */
    ICON_ICNS_ARGB = 5,     /* ic04, ic05: "ARGB" and four planes by runs */
    ICON_ICNS_MONO = 6,     /* ICN#, ics#, ich#, icm#: 1-bit picture, then its mask */
    ICON_ICNS_PALETTE4 = 7, /* icl4, ics4, ich4, icm4: the 16 system colours */
    ICON_ICNS_PALETTE8 = 8, /* icl8, ics8, ich8, icm8: the 256 system colours */
    ICON_ICNS_TOC = 9,      /* "TOC ": each other chunk's type and length */
    ICON_ICNS_VERSION = 10, /* icnV */
    ICON_ICNS_NAME = 11     /* name */
};

/* The largest picture side a chunk is rendered at: the largest kind (ic10)
 * is 1024 pixels a side. A PNG stream that says more is not rendered. */
enum { ICON_ICNS_MAX_SIDE = 1024 };

/* One chunk. type: its four characters (ICON_ICNS_TYPE); kind: ICON_ICNS_*;
 * width, height: the sides of the picture it holds or (a mask) applies to,
 * the type's own sides or a PNG's IHDR sides, 0 and 0 for a chunk that holds
 * none or whose sides cannot be read; status: ICON_OK, ICON_ERR_READ when
 * the file ends inside the chunk (data then holds what there is) or a PNG
 * stream ends before its IEND chunk, ICON_ERR_FORMAT for a PNG stream whose
 * first chunk is no IHDR of sides 1 to 1024 (no picture); data: the
 * bytes after the chunk's 8-byte header, exactly as stored. */
typedef struct IconIcnsChunk {
    uint32_t type;
    int32_t kind;
    int32_t width, height;
    int32_t status;
    IconData data;
} IconIcnsChunk;

/* A whole file: its chunks in file order, and the bytes a file held after
 * the length its header gives (written back after the chunks). {null, 0,
 * {null, 0}} is the empty file. */
typedef struct IconIcns {
    IconIcnsChunk *chunks;
    uint32_t count;
    IconData trailing;
} IconIcns;

/* Empties icns without releasing anything (for a record not yet used). */
ICONLIB_API void icon_icns_init(IconIcns *icns);

/* Releases every chunk and leaves icns empty. */
ICONLIB_API void icon_icns_free(IconIcns *icns);

/* Reads an Apple icon file from size bytes at data (the caller keeps them;
 * nothing refers to them after the call) into icns, which is emptied first.
 * Results:
 *   ICON_OK          every chunk read whole;
 *   ICON_ERR_READ    fewer than 8 bytes, or the file ends before the length
 *                    its header gives: the chunks it holds are kept, a chunk
 *                    cut short with its own status ICON_ERR_READ;
 *   ICON_ERR_FORMAT  not an icns file (magic, a header length under 8), or
 *                    a chunk whose length is under 8 (the chunks before it
 *                    are kept; nothing after it can be found);
 *   ICON_ERR_MEMORY  icns empty.
 * Every length is checked against the bytes there are: a chunk never holds
 * more than the file backs, and the cost is linear in size. */
ICONLIB_API int icon_icns_load_memory(IconIcns *icns, const uint8_t *data, size_t size);

/* icon_icns_load_memory of the file at path (read whole; regular files and
 * devices only, as ico_load). ICON_ERR_OPEN when it cannot be opened,
 * ICON_ERR_READ when reading fails, else as icon_icns_load_memory. */
ICONLIB_API int icon_icns_load(IconIcns *icns, const char *path);

/* The bytes of the file: the header with the length of the chunks, every
 * chunk as held (its length from its data), then the trailing bytes; in
 * *data from the malloc family (the caller frees it), its length in *size.
 * The chunks are written as they are: a table of contents is rewritten only
 * by icon_icns_set_toc. ICON_OK; ICON_ERR_FORMAT when the file would pass
 * 2^32 - 1 bytes; ICON_ERR_MEMORY. On failure *data is null and *size 0. */
ICONLIB_API int icon_icns_save_memory(const IconIcns *icns, uint8_t **data, size_t *size);

/* Writes icon_icns_save_memory's bytes as the file at path, replacing an old
 * file only when the new one is whole (as ico_save). ICON_OK, ICON_ERR_OPEN,
 * ICON_ERR_WRITE, or a failure of icon_icns_save_memory. */
ICONLIB_API int icon_icns_save(const IconIcns *icns, const char *path);

/* Appends a chunk of the given type holding a copy of size bytes at bytes;
 * its kind, sides and status as the reader would give them.
 * ICON_OK; ICON_ERR_FORMAT when the chunk's length would pass 2^32 - 1;
 * ICON_ERR_MEMORY (icns unchanged). */
ICONLIB_API int icon_icns_append(IconIcns *icns, uint32_t type, const uint8_t *bytes,
                                 uint32_t size);

/* Appends a chunk of type made from a picture (R, G, B, A, rows top first,
 * width x height, which must be the type's own sides where it has them):
 *   a PNG type (ic07 to ic14, icp4 to icp6): the stream png->encode gives;
 *   is32, il32, ih32, it32: the colour packed by runs (never exactly width
 *     x height x 3 bytes long, which readers take for unpacked colour);
 *   s8mk, l8mk, h8mk, t8mk: the alpha bytes;
 *   ic04, ic05: ARGB packed by runs.
 * ICON_OK; ICON_ERR_FORMAT for another type, sides that do not fit it, or a
 * PNG type with a null codec; the codec's status; ICON_ERR_MEMORY. On
 * failure icns is unchanged. */
ICONLIB_API int icon_icns_append_picture(IconIcns *icns, uint32_t type, const uint8_t *rgba,
                                         int32_t width, int32_t height, const IconPngCodec *png);

/* Makes the table of contents list every other chunk (type and length, file
 * order): the first TOC chunk's data is replaced, or, when there is none, a
 * TOC chunk is put first. ICON_OK; ICON_ERR_MEMORY (icns unchanged). */
ICONLIB_API int icon_icns_set_toc(IconIcns *icns);

/* Renders chunk index of icns into rgba, which holds its width x height
 * pixels (R, G, B, A, rows top first, not premultiplied; the caller's
 * storage). A 24-bit chunk takes its alpha from the mask chunk of its size
 * and a 4- or 8-bit chunk from the 1-bit chunk of its size, wherever they
 * are in the file (opaque without one); a 24-bit chunk whose data (after
 * it32's four leading zero bytes) is exactly width x height x 3 bytes holds
 * the colour unpacked, red, green, blue per pixel. Results: ICON_OK;
 * ICON_ERR_READ when the data ends before the picture does (what it holds is
 * rendered, the rest transparent); ICON_ERR_FORMAT when the chunk holds no
 * picture the library decodes (a mask, JPEG 2000, TOC, an unknown type,
 * unreadable sides), a run passes the end of its plane, or a PNG meets a
 * null codec; for a PNG, any other status of png->decode. ICON_ERR_FORMAT
 * for an index past the chunks. */
ICONLIB_API int icon_icns_render_rgba(const IconIcns *icns, uint32_t index, uint8_t *rgba,
                                      const IconPngCodec *png);

/* Unpacks one plane of count bytes from the runs at src (size bytes) into
 * dst[0], dst[step], ... dst[(count - 1) x step]. A control byte c below 128
 * is followed by c + 1 bytes taken as they are; c of 128 or more by one byte
 * repeated c - 125 times. *used (when not null) gets the bytes of src read.
 * ICON_OK; ICON_ERR_READ when src ends first (the bytes before stay in
 * dst); ICON_ERR_FORMAT when a run passes count (nothing of that run is
 * written). step must be 1 or more. */
ICONLIB_API int icon_icns_rle_decode(const uint8_t *src, size_t size, uint8_t *dst, size_t count,
                                     size_t step, size_t *used);

/* Packs count bytes src[0], src[step], ... into runs as
 * icon_icns_rle_decode reads them, into dst, which holds at least
 * ICON_ICNS_RLE_BOUND(count) bytes; gives the bytes written. */
ICONLIB_API size_t icon_icns_rle_encode(const uint8_t *src, size_t count, size_t step,
                                        uint8_t *dst);
#define ICON_ICNS_RLE_BOUND(count) ((count) + ((count) + 127) / 128)

/* The sides a chunk type stands for (16 for is32, 1024 for ic10, 16 x 12
 * for icm#), {0, 0} for a type without fixed sides (TOC, unknown types). */
ICONLIB_API IconSize icon_icns_type_size(uint32_t type);

/* The type's four characters and a terminating 0 in name; a character that
 * is not printable ASCII is written as '?'. */
ICONLIB_API void icon_icns_type_name(uint32_t type, char name[5]);

/* A short lower-case word for a kind: "png", "jpeg2000", "rle24", "mask8",
 * "argb", "mono", "palette4", "palette8", "toc", "version", "name",
 * "other". Static, never null. */
ICONLIB_API const char *icon_icns_kind_name(int32_t kind);

ICONLIB_END_DECLS

#endif
