/* iconlib: Windows icon and cursor files (ICO/CUR) in memory.
 *
 * One include gives the whole public interface. It is plain C11 with C
 * linkage, so C programs and foreign-function interfaces can use it. The
 * library itself is C++17 built without exceptions or run-time type
 * information on the C allocator: a C program links it with the C compiler
 * and -lm, statically or as libiconlib.so. The opt-in C++ owners are in
 * iconlib.hpp, which this header does not include.
 *
 * The public headers are this folder (installed as include/iconlib/, each
 * compiling alone). The sources lie in layers, bottom up: lib/records/ (the
 * header records, status codes, the undo step record and the version, with
 * no dependencies), lib/image/ (pixel matrix, palette, icon image, document
 * and image list, palette files, undo step lifetimes), then lib/ico/ (file
 * layout, scan lines, reader, writer), lib/picture/ (pictures in and out of
 * images), lib/icns/ (Apple icon files), lib/edit/ (undo history, edits, transforms, kind changes),
 * lib/resample/, lib/dump/, lib/resources/ (icons inside programs) and lib/ani/
 * (animated cursors), each with its internal headers beside it. */
#ifndef ICONLIB_ICONLIB_H
#define ICONLIB_ICONLIB_H

#include "ico_records.h"
#include "iconlib_version.h"
#include "undo_step.h"

#include "icon_document.h"
#include "icon_image.h"
#include "palette.h"
#include "palette_file.h"
#include "pixel_matrix.h"
#include "undo_steps.h"

#include "ico_file.h"
#include "ico_layout.h"
#include "ico_planes.h"

#include "icon_picture.h"

#include "icon_icns.h"

#include "icon_edit.h"
#include "icon_kind.h"
#include "icon_transform.h"
#include "undo.h"

#include "colour_grid.h"

#include "icon_dump.h"

#include "icon_resources.h"
#include "icon_resources_replace.h"

#include "icon_ani.h"

#endif
