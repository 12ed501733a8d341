/* Palette files: one palette on disk.
 *
 * Layout (little-endian): 24 bytes of magic "Glyphsmith Palette File" and a
 * zero byte; a signed 32-bit colour count; count entries of 4 bytes (blue,
 * green, red, reserved). Anything after the last entry is ignored. */
#ifndef ICONLIB_IMAGE_PALETTE_FILE_H
#define ICONLIB_IMAGE_PALETTE_FILE_H

#include "iconlib_decls.h"
#include "palette.h"

ICONLIB_BEGIN_DECLS

/* The palette stored in the file, owned by the caller; the empty palette when
 * the file cannot be opened, is a directory, a FIFO or a socket (refused
 * without waiting), is short, has the wrong magic, a count outside 1 to 256,
 * or storage is short. The file is always closed. */
ICONLIB_API Palette palette_file_read(const char *path);

/* Writes the palette; 1 when the whole file was written, flushed and closed,
 * 0 otherwise. The palette is not changed. Like ico_save, an existing regular
 * file is replaced by renaming a complete new file over it, so a failed write
 * leaves the old file as it was. */
ICONLIB_API int palette_file_write(const char *path, Palette palette);

ICONLIB_END_DECLS

#endif
