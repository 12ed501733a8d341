/* The text dump of a whole document: the file header, then for each image its
 * directory entry and bitmap header (raw bytes and fields), its palette and
 * its pixel grid; a kept image shows its kind, block size and picture (sides
 * and bits per pixel) instead of palette and grid, and a kept PNG has no
 * bitmap header to show. The dump only reads. */
#ifndef ICONLIB_DUMP_ICON_DUMP_H
#define ICONLIB_DUMP_ICON_DUMP_H

#include <stdint.h>
#include <stdio.h>

#include "icon_document.h"
#include "iconlib_decls.h"

ICONLIB_BEGIN_DECLS

/* Writes the dump of the document to stream. */
ICONLIB_API void icon_dump(const IconDocument *document, FILE *stream);

/* Writes count bytes as "%c%.2x": the separator is a newline before byte i
 * when per_line is not 0 and i is a multiple of per_line, else a blank. */
ICONLIB_API void dump_bytes(FILE *stream, const uint8_t *bytes, int count, int per_line);

ICONLIB_END_DECLS

#endif
