/* iconlib: Windows icon and cursor files (ICO/CUR) in memory.
 *
 * One include gives the whole public interface. It is plain C11 with C
 * linkage, so C programs and foreign-function interfaces can use it. The
 * library itself is C++17 built without exceptions or run-time type
 * information on the C allocator: a C program links it with the C compiler
 * and -lm, statically or as libiconlib.so. The opt-in C++ owners are in
 * iconlib.hpp, which this header does not include.
 *
 * Layers, bottom up: records/ (the header records, status codes, the undo
 * step record and the version, with no dependencies), image/ (pixel matrix,
 * palette, icon image, document and image list, palette files, undo step
 * lifetimes), then ico/ (file layout, scan lines, reader, writer), picture/
 * (pictures in and out of images), edit/ (undo history, edits, transforms,
 * kind changes), resample/ and dump/. */
#ifndef ICONLIB_ICONLIB_H
#define ICONLIB_ICONLIB_H

#include "records/ico_records.h"
#include "records/iconlib_version.h"
#include "records/undo_step.h"

#include "image/icon_document.h"
#include "image/icon_image.h"
#include "image/palette.h"
#include "image/palette_file.h"
#include "image/pixel_matrix.h"
#include "image/undo_steps.h"

#include "ico/ico_file.h"
#include "ico/ico_layout.h"
#include "ico/ico_planes.h"

#include "picture/icon_picture.h"

#include "edit/icon_edit.h"
#include "edit/icon_kind.h"
#include "edit/icon_transform.h"
#include "edit/undo.h"

#include "resample/colour_grid.h"

#include "dump/icon_dump.h"

#include "resources/icon_resources_replace.h"

#endif
