/* Undoable geometric transforms of one image: translation with wrap-around,
 * reflection in four axes, rotation by quarter turns. Each builds a new matrix
 * of the same size, optionally moves the hotspot with the pixels (stored modulo
 * 2^16), and records one step when a history is given. 1 when transformed, 0
 * when not; null, the list head and a kept image are refused before anything
 * is recorded. */
#ifndef ICONLIB_EDIT_ICON_TRANSFORM_H
#define ICONLIB_EDIT_ICON_TRANSFORM_H

#include <stdint.h>

#include "icon_image.h"
#include "iconlib_decls.h"
#include "undo_step.h"

ICONLIB_BEGIN_DECLS

/* Mirror axes: the vertical and horizontal centre lines, the diagonal from
 * top-left to bottom-right, and the one from top-right to bottom-left (the
 * last two need a square image). */
enum {
    REFLECT_LEFT_RIGHT = 1,
    REFLECT_TOP_BOTTOM = 2,
    REFLECT_DIAGONAL = 3,
    REFLECT_ANTIDIAGONAL = 4
};

/* Pixel (x, y) goes to ((x + dx) mod w, (y + dy) mod h); "translate". */
ICONLIB_API int icon_translate(IconImage *image, int32_t dx, int32_t dy, int move_hotspot,
                               UndoStep *history);

/* Mirrors in mode's axis; "reflect". A bad mode or a diagonal mode on a
 * non-square image gives 0 after the step was recorded. */
ICONLIB_API int icon_reflect(IconImage *image, int mode, int move_hotspot, UndoStep *history);

/* Turns clockwise by quarter_turns (any count); "rotate". An odd count on a
 * non-square image gives 0 with nothing recorded. */
ICONLIB_API int icon_rotate(IconImage *image, int32_t quarter_turns, int move_hotspot,
                            UndoStep *history);

ICONLIB_END_DECLS

#endif
