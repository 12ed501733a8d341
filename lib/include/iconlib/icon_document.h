/* The icon document: one icon or cursor file in memory, and its image list.
 *
 * The images form a circular doubly linked list closed by the document's
 * `head` (index -1), in file order from head.next to head.prev. A list holds
 * at most 126 images. The document owns every image in its list and every step
 * of its undo history, and frees them on reset. */
#ifndef ICONLIB_IMAGE_ICON_DOCUMENT_H
#define ICONLIB_IMAGE_ICON_DOCUMENT_H

#include <stdint.h>

#include "ico_records.h"
#include "icon_image.h"
#include "iconlib_decls.h"
#include "undo_step.h"

ICONLIB_BEGIN_DECLS

/* Longest file name a document keeps, terminating zero not counted. */
#define ICON_FILENAME_MAX 1024

/* The most images one list (and so one file) holds. */
enum { ICON_MAX_IMAGES = 126 };

/* A document must not be copied or moved (no memcpy, no struct assignment,
 * no realloc of storage holding one): its list head and the images next to
 * it point at the head's own address, so a copy's list would lead back into
 * the original. Keep it where it was initialised, or use icon_doc_new for one
 * on the heap that stays put. */
typedef struct IconDocument {
    char filename[ICON_FILENAME_MAX + 1];
    int32_t modified;
    IconFileHeader nh;
    IconImage head;
    UndoStep history;
} IconDocument;

typedef struct IconSize {
    int32_t width, height;
} IconSize;

/* Empty filename, modified 0, nh {0, res_type, 0}, an empty list and an empty
 * history. Frees nothing: use icon_doc_reset on a document in use. */
ICONLIB_API void icon_doc_init(IconDocument *document, uint16_t res_type);

/* Frees every image of the list and every undo step (with the images the steps
 * keep). The document must be initialised again before any other use. */
ICONLIB_API void icon_doc_clear(IconDocument *document);

/* icon_doc_clear, then icon_doc_init with res_type. Always 1. */
ICONLIB_API int icon_doc_reset(IconDocument *document, uint16_t res_type);

/* A document on the heap, initialised with res_type (1 icon, 2 cursor), for
 * callers that cannot hold the record themselves (foreign-function
 * interfaces, callers that do not know its size); null without memory. */
ICONLIB_API IconDocument *icon_doc_new(uint16_t res_type);

/* Clears the document (its images and undo history) and frees it. Only for a
 * document from icon_doc_new. Null does nothing. */
ICONLIB_API void icon_doc_free(IconDocument *document);

/* The list head reached from image along `next` (the image itself when it is
 * a head); null when a null link comes first. */
ICONLIB_API IconImage *icon_find_head(IconImage *image);

/* Number of images in the list of image (a head or a linked image). */
ICONLIB_API int32_t icon_count(IconImage *image);

/* The largest matrix width and, independently, height in the list of image;
 * 0 and 0 for an empty list. */
ICONLIB_API IconSize icon_max_size(IconImage *image);

/* Links image (in no list) right after `after` (the head or a list member).
 * 1 when inserted; 0, nothing changed, when the list already holds 126. */
ICONLIB_API int icon_insert_after(IconImage *image, IconImage *after);

/* Takes a linked image out of its list; its own links still name its former
 * neighbours. Returns image, or null (nothing changed) for null or a head. */
ICONLIB_API IconImage *icon_unlink(IconImage *image);

ICONLIB_END_DECLS

#endif
