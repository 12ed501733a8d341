/* Icons and cursors inside Windows programs and libraries.
 *
 * A PE (PE32 or PE32+, any machine) or 16-bit NE file holds each icon as a
 * group resource (RT_GROUP_ICON, or RT_GROUP_CURSOR for a cursor): a small
 * directory naming image resources (RT_ICON, RT_CURSOR) by integer id. The
 * reader turns each group into the ICO or CUR file it stands for. */
#ifndef ICONLIB_RESOURCES_ICON_RESOURCES_H
#define ICONLIB_RESOURCES_ICON_RESOURCES_H

#include <stddef.h>
#include <stdint.h>

#include "iconlib_decls.h"

ICONLIB_BEGIN_DECLS

/* What a group assembles into: the ResType of its file. */
enum { ICON_GROUP_ICON = 1, ICON_GROUP_CURSOR = 2 };

/* One icon or cursor group of a program.
 *   kind       ICON_GROUP_ICON or ICON_GROUP_CURSOR;
 *   id         the group's integer name, or -1 for a string name;
 *   name       the string name as UTF-8 ("" for an integer name), never null,
 *              every code unit of it: U+0000 shown as "\0", a backslash as
 *              "\\", a surrogate left unpaired as "\uXXXX" (so two names
 *              read the same exactly when their units are the same, and
 *              icon_resources_replace takes the text back as the name);
 *   language   the resource's language id (0 in an NE file);
 *   status     ICON_OK, or why the group could not be assembled:
 *              ICON_ERR_FORMAT (its directory is damaged, names an image
 *              resource the file lacks, or lies outside the file's sections;
 *              or its string name's length runs past the resource section or
 *              into the tree's tables, name then holding the units before),
 *              ICON_ERR_READ (the file ends inside it, one of its images or
 *              its name);
 *   file       with ICON_OK, the group as a whole ICO (kind 1) or CUR (kind
 *              2) file of file_size bytes; else null and 0.
 * The file's header is {0, kind, images}; each entry's width and height come
 * from its image block (a bitmap's biWidth and biHeight / 2, a PNG's header;
 * 256 stored as 0; a picture with a side past 256, which directory bytes
 * cannot describe, and a block of neither kind keep the group's pair),
 * colours, planes and bit count from the group (a
 * cursor's hotspot from the first two words of its image resource instead);
 * the blocks follow the directory back to back, nothing after the last, each
 * entry's BytesInRes its block's size. An image resource longer than its
 * group entry says is cut to that size; an empty one is left out. */
typedef struct IconResourceGroup {
    int32_t kind;
    int32_t id;
    char *name;
    uint16_t language;
    int32_t status;
    uint8_t *file;
    size_t file_size;
} IconResourceGroup;

/* Reads every icon and cursor group of the PE or NE file in data (size
 * bytes; the caller keeps them, nothing refers to them after the call), in
 * the order of the file's resource tree (cursor groups, type 12, before icon
 * groups, type 14; string names before integer ones).
 * ICON_OK with *groups (null when *count is 0) for icon_resources_free; each
 * group has its own status. ICON_ERR_FORMAT: not a PE or NE file ("MZ" and
 * "PE\0\0" or "NE"), or its headers or resource tree are damaged (a loop, a
 * directory outside its section, a fourth level). ICON_ERR_READ: the file
 * ends inside its headers, section table or resource tree. ICON_ERR_MEMORY.
 * On failure *groups is null and *count 0. */
ICONLIB_API int icon_resources_read(const uint8_t *data, size_t size, IconResourceGroup **groups,
                                    size_t *count);

/* Releases what icon_resources_read gave (every group's name and file, and
 * the array). Null is ignored. */
ICONLIB_API void icon_resources_free(IconResourceGroup *groups, size_t count);

ICONLIB_END_DECLS

#endif
