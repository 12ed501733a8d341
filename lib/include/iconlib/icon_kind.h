/* Undoable changes of an image's kind: any image turned into a palette
 * image, a 32-bit bitmap, a PNG entry or a true-colour image. */
#ifndef ICONLIB_EDIT_ICON_KIND_H
#define ICONLIB_EDIT_ICON_KIND_H

#include <stdint.h>

#include "icon_image.h"
#include "icon_picture.h"
#include "iconlib_decls.h"
#include "undo_step.h"

ICONLIB_BEGIN_DECLS

/* Changes image (linked or not) to `kind`: ICON_KIND_PALETTE with `colours`
 * entries (1 to 256; sides up to 255), ICON_KIND_BITMAP (32 bits),
 * ICON_KIND_PNG (through png->encode) or ICON_KIND_RGBA (the picture exactly,
 * in cells); the picture is icon_render_rgba of the image (png decodes a PNG
 * source). The image keeps its links, index and
 * hotspot words (ih.hs: a cursor's hotspot, or what an icon's entry held).
 * Records one UNDO_CHANGE step named "change kind" first when history is
 * given, and undo_revert gives back the exact bytes. ICON_OK; ICON_ERR_FORMAT
 * when the image has no picture, the kind or count is out of range, or a PNG
 * is asked or given without a codec; ICON_ERR_READ when the kept block is cut
 * short (a partial picture is not converted); ICON_ERR_MEMORY, also for a
 * failed encode. On failure image and history are as they were. */
ICONLIB_API int icon_change_kind(IconImage *image, int32_t kind, int32_t colours,
                                 const IconPngCodec *png, UndoStep *history);

ICONLIB_END_DECLS

#endif
