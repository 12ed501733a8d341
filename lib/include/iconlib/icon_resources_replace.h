/* Putting an icon file into a Windows program: the icon group of a PE image
 * (.exe, .dll and the like, PE32 or PE32+) replaced or added.
 *
 * The program's resource section is rebuilt whole: every other resource keeps
 * its type, name, language, code page and bytes. Where the new section fits
 * in the old one's file and address space it is written there, keeping at
 * least the old one's size (a smaller tree leaves a zero tail, so that every
 * section still starts where the one before it ends, as the Windows loader
 * requires); otherwise it becomes a new section after the last one and the
 * old section stays where it was, untouched. SizeOfImage is always the last
 * section's end, rounded up to the section alignment. Nothing else of the program changes: every
 * other section keeps its file offset and bytes, the bytes after the last section (symbol tables,
 * installer data) are kept and the COFF symbol table pointer follows them. Of the headers only
 * NumberOfSections, SizeOfImage, SizeOfInitializedData, CheckSum (recomputed where it was not 0),
 * the resource directory, the section header of the resource section and, when a signature is
 * dropped, the security directory change. */
#ifndef ICONLIB_RESOURCES_ICON_RESOURCES_REPLACE_H
#define ICONLIB_RESOURCES_ICON_RESOURCES_REPLACE_H

#include <stddef.h>
#include <stdint.h>

#include "iconlib_decls.h"

ICONLIB_BEGIN_DECLS

/* The language argument when the caller names none. */
#define ICON_LANGUAGE_ANY (-1)

/* Options of icon_resources_replace, or-ed together. DROP_SIGNATURE lets a
 * signed program be changed: its certificate table is removed and its
 * security directory cleared (a changed program's signature is void anyway).
 * CURSOR puts a cursor file in as a cursor group instead (RT_GROUP_CURSOR
 * naming RT_CURSOR images): everything said below of icon groups holds for
 * cursor groups then, with the differences given there. */
enum { ICON_REPLACE_DROP_SIGNATURE = 1, ICON_REPLACE_CURSOR = 2 };

/* Why icon_resources_replace gave no program. */
typedef enum IconReplaceReason {
    ICON_REPLACE_DONE = 0,
    ICON_REPLACE_NOT_PE = 1,          /* not a PE image: an NE (16-bit) file, or no program */
    ICON_REPLACE_PROGRAM_DAMAGED = 2, /* its headers, sections or resources are damaged */
    ICON_REPLACE_ICON_DAMAGED = 3,    /* the icon file did not load whole */
    ICON_REPLACE_NOT_ICON = 4,        /* the icon file is a cursor file, or holds no image */
    ICON_REPLACE_BAD_NAME = 5,        /* empty, id 0 or over 65535, not UTF-8, too long */
    ICON_REPLACE_BAD_LANGUAGE = 6,    /* neither ICON_LANGUAGE_ANY nor 0 to 65535 */
    ICON_REPLACE_SIGNED = 7,          /* signed, and DROP_SIGNATURE not given */
    ICON_REPLACE_LANGUAGE_NEEDED = 8, /* the group has several languages, none was named */
    ICON_REPLACE_NO_ROOM = 9,         /* no room in the headers for another section header,
                                         or no resource directory slot */
    ICON_REPLACE_TOO_LARGE = 10,      /* the result would pass the format's 32-bit limits */
    ICON_REPLACE_NO_MEMORY = 11,
    ICON_REPLACE_NOT_CURSOR = 12 /* with CURSOR: an icon file, or no image */
} IconReplaceReason;

/* A short text for a reason, e.g. "the program is signed"; never null. */
ICONLIB_API const char *icon_replace_reason_text(int reason);

/* The bytes of a new PE file: program's size bytes with icon group name
 * holding the images of the ICO file in icon's icon_size bytes (loaded as
 * ico_load_memory loads it; every image must load without damage).
 *
 * name: decimal digits give an integer id (1 to 65535), anything else is a
 * string name (UTF-8, stored as given in UTF-16). An existing group is found
 * by the id, or by the string compared as the system compares resource names
 * (ASCII letters in either case); it keeps its stored name and its language.
 * language: ICON_LANGUAGE_ANY, or a language id 0 to 65535. With
 * ICON_LANGUAGE_ANY a group of one language is replaced, a group of several
 * is refused (ICON_REPLACE_LANGUAGE_NEEDED: icon_resources_read lists them),
 * and a missing group is added with language 0; with a language that group's
 * version in that language is replaced, or added.
 *
 * The images go in as icon image resources (type 3) in the group's language,
 * each the ICO file's block byte for byte, under the smallest ids no other
 * icon image resource or group uses; the group's directory entries take
 * width and height from the block (0 for 256), the colour count from the
 * ICO's entry, planes and bit count from a bitmap block's header (a PNG
 * block's from the ICO's entry, 1 and 32 where that holds 0). Image
 * resources that only the replaced group named are removed.
 *
 * With ICON_REPLACE_CURSOR the file is a CUR file; each image resource
 * (type 1) is the image's hotspot (x and y, 16 bits each, from its
 * directory entry) followed by its block; the group (type 12) entries hold
 * width and height as 16-bit words, the height doubled (counting the mask,
 * as resource compilers write it), planes and bit count from a bitmap
 * block's header (1 and 32 for a PNG block), and the image resource's size
 * (block and hotspot). Ids are taken and freed among cursor images.
 *
 * A string name is taken as icon_resources_read shows it: "\0" stands for
 * U+0000, "\\" for a backslash and "\uXXXX" for the unit of that number (so
 * every name read can be given back); a backslash before anything else
 * stands for itself. It must match the stored name whole, unit for unit
 * (ASCII letters in either case).
 *
 * ICON_OK with *out (storage of the caller, released with icon_bytes_free)
 * and *out_size set (out and out_size must not be null: the program made
 * is then released at once). Otherwise *out is null, *out_size 0, and *reason (when
 * reason is not null) says why, with the status: ICON_ERR_FORMAT for a
 * damaged or refused input, ICON_ERR_READ for a program or icon file cut
 * short, ICON_ERR_MEMORY. Neither input is changed; nothing refers to them
 * after the call. */
ICONLIB_API int icon_resources_replace(const uint8_t *program, size_t program_size,
                                       const uint8_t *icon, size_t icon_size, const char *name,
                                       int32_t language, uint32_t options, uint8_t **out,
                                       size_t *out_size, int32_t *reason);

/* The same on files: reads the program and the icon file (each whole, at
 * most 4 GB: the most a PE image can address), and saves the new program as
 * out (null: over program) as every save of the library does it, through a
 * temporary file renamed over the old one. out gets the program's permission
 * bits (read, write, execute; no set-id bits). Besides the statuses above:
 * ICON_ERR_OPEN when an input cannot be opened or read, or out cannot be
 * created; ICON_ERR_WRITE when writing it failed (an old out is then kept
 * as it was, where it could be replaced by renaming). */
ICONLIB_API int icon_resources_replace_file(const char *program, const char *icon, const char *name,
                                            int32_t language, uint32_t options, const char *out,
                                            int32_t *reason);

ICONLIB_END_DECLS

#endif
