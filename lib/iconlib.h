/* iconlib: Windows icon and cursor files (ICO/CUR) in memory.
 *
 * One include gives the whole public interface. It is plain C11 with C
 * linkage, so C programs and foreign-function interfaces can use it; the
 * library itself is C++17 and lets no exception out.
 *
 * Layers, bottom up: records/ (the header records, status codes and undo step,
 * with no dependencies), image/ (pixel matrix, palette, icon image, document
 * and image list, palette files), then ico/ (file layout, scan lines, reader,
 * writer), picture/ (pictures in and out of images), edit/ (undo history,
 * edits, transforms, kind changes), resample/ and dump/. */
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

#endif
