/* Loading and saving whole ICO and CUR files.
 *
 * Loading reports on two levels: the result is the whole file's status, and
 * each image's `status` tells how that image's reading went. */
#ifndef ICONLIB_ICO_ICO_FILE_H
#define ICONLIB_ICO_ICO_FILE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "ico_records.h"
#include "icon_document.h"
#include "icon_image.h"
#include "iconlib_decls.h"

ICONLIB_BEGIN_DECLS

/* Replaces the document's contents with the file's images. ICON_OK,
 * ICON_ERR_OPEN, ICON_ERR_READ, ICON_ERR_FORMAT, ICON_ERR_MEMORY or
 * ICON_ERR_EXECUTABLE. On failure the document is left empty (reset as an icon
 * document), except for ICON_ERR_EXECUTABLE, which leaves it untouched. The
 * file is read whole (as far as a load can look: 8 GB) and closed, and its
 * bytes loaded as ico_load_memory loads them; a file whose first 6 bytes are
 * no icon or cursor header is read no further. A directory, a FIFO or a
 * socket gives ICON_ERR_OPEN at once (a FIFO is never waited on); devices are
 * read like files. */
ICONLIB_API int ico_load(IconDocument *document, const char *path);

/* Exactly what ico_load gives for a file holding the size bytes at data:
 * the same status, the same images with the same statuses and kept bytes,
 * except that the document's filename is left empty. The caller keeps data;
 * nothing refers to it after the call. Null data reads as no bytes. */
ICONLIB_API int ico_load_memory(IconDocument *document, const uint8_t *data, size_t size);

/* Reads the image one directory entry describes. Returns a new unlinked image
 * with *status ICON_OK (the image's own status tells how its reading went), or
 * null with *status ICON_ERR_READ or ICON_ERR_MEMORY.
 *
 * The block's first bytes decide what the image is. The PNG signature, or a
 * bitmap header of 16, 24 or 32 bits, or of 0 to 8 bits with a biWidth of 256
 * or a biHeight of 512 or a picture past 256 a side (up to 8192) whose colour
 * plane lies within the entry's BytesInRes, gives a kept image: the block held as stored, as far
 * as its own headers (or its chunks through IEND) say it runs and never past
 * the end of the file, with ih as the directory gives it, bmih the first 40
 * bytes of a bitmap (zero for a PNG), an empty palette and matrix, and status
 * ICON_OK, or ICON_ERR_READ when the file cuts the block short. Any other
 * header of 0 to 8 bits gives a palette image; any other depth
 * ICON_ERR_MEMORY. */
ICONLIB_API IconImage *ico_read_image(const IconDirEntry *entry, FILE *file, int *status);

/* Writes every image of the document to path. ICON_OK, ICON_ERR_OPEN,
 * ICON_ERR_WRITE or ICON_ERR_MEMORY. A failed save never destroys the file it
 * was replacing where that file can be replaced by rename: a new file or a
 * regular file with one link is written as ".iconlib-XXXXXX.tmp" in the same
 * directory and renamed over path once complete (a save killed part way may
 * leave that temporary file behind). Devices, FIFOs, symbolic links and
 * multi-link files are written in place. */
ICONLIB_API int ico_save(IconDocument *document, const char *path);

/* The bytes ico_save would write (the headers refreshed as it refreshes
 * them), in storage the caller releases with icon_bytes_free. ICON_OK,
 * ICON_ERR_WRITE (a block would lie past the 4 GB a location can name) or
 * ICON_ERR_MEMORY; on failure *data is null, *size 0 and the document as it
 * was. The document's filename and modified flag are not touched. */
ICONLIB_API int ico_save_memory(IconDocument *document, uint8_t **data, size_t *size);

/* Releases bytes that ico_save_memory gave; null does nothing. */
ICONLIB_API void icon_bytes_free(uint8_t *data);

/* Writes one image's data block at the current position and records that
 * position in ih.Location. A kept image's block is its kept bytes, verbatim. ICON_OK,
 * ICON_ERR_WRITE or ICON_ERR_MEMORY. */
ICONLIB_API int ico_write_image(IconImage *image, FILE *file);

ICONLIB_END_DECLS

#endif
