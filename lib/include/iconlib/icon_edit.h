/* Undoable pixel, palette and list edits.
 *
 * Image-first operations take the history last (for icon_draw, icon_delete
 * and icon_replace_contents it may be null: nothing is then recorded);
 * history-first operations always record. Coordinates, indices and list
 * membership are the caller's to keep in range. A kept image (one whose
 * `kept` block is held as stored) has no pixels or palette: draws, floods,
 * colour replacements and palette changes leave it alone, record nothing and
 * give 0 where they give a result. List edits take it like any image. A
 * true-colour image (ICON_KIND_RGBA) is edited like a palette image with
 * colours for values: draws, floods and replacements store and compare the
 * cells' 0xAARRGGBB bits (as int32_t) exactly; it has no palette, so
 * undo_palette_colour refuses it. */
#ifndef ICONLIB_EDIT_ICON_EDIT_H
#define ICONLIB_EDIT_ICON_EDIT_H

#include <stdint.h>

#include "icon_image.h"
#include "iconlib_decls.h"
#include "undo_step.h"

ICONLIB_BEGIN_DECLS

/* {dx, dy}: up, right, down, left, then the four diagonals (up-left, up-right,
 * down-right, down-left). A 4-connected fill uses the first four. */
ICONLIB_API extern const int32_t FLOOD_NEIGHBOURS[8][2];

/* Stores value at (x, y) after recording "freehand draw" when history is
 * given. 1 when stored; 0, nothing changed, when recording failed. */
ICONLIB_API int icon_draw(IconImage *image, int32_t x, int32_t y, int32_t value, UndoStep *history);

/* icon_draw with the history first and required. */
ICONLIB_API int undo_draw(UndoStep *history, IconImage *image, int32_t x, int32_t y, int32_t value);

/* Records "flood", then gives every pixel connected to (x, y) through pixels
 * of the seed's exact value the new value. ICON_OK; ICON_ERR_MEMORY when
 * recording failed (nothing changed) or frontier memory ran out (the fill
 * stopped where it was, the step recorded); ICON_ERR_FORMAT for a kept
 * image, which has no pixels to fill (nothing changed, nothing recorded). */
ICONLIB_API int icon_flood(IconImage *image, int32_t x, int32_t y, int32_t value,
                           int eight_connected, UndoStep *history);

/* Records "replace", then stores `to` in every pixel holding exactly `from`,
 * even when recording failed. ICON_OK, or ICON_ERR_MEMORY when the step
 * could not be recorded (the pixels were replaced all the same);
 * ICON_ERR_FORMAT for a kept image (nothing changed, nothing recorded). */
ICONLIB_API int icon_replace_colour(IconImage *image, int32_t from, int32_t to, UndoStep *history);

/* Records "change palette colour", then stores colour (bits 0-7 blue, 8-15
 * green, 16-23 red, 24-31 reserved) in entry index. 1, or 0 unchanged. */
ICONLIB_API int undo_palette_colour(UndoStep *history, IconImage *image, int32_t index,
                                    uint32_t colour);

/* Links image (in no list) after `after` and records "add". 1 when done (the
 * list owns it); 0 when the list is full or recording failed (it stays the
 * caller's, in no list). */
ICONLIB_API int undo_add(UndoStep *history, IconImage *image, IconImage *after);

/* Removes image from its list. With a history the image goes to a recorded
 * step (undoing puts it back); without one it is freed. 0, nothing recorded or
 * changed, for null or a list head, or when recording failed. */
ICONLIB_API int icon_delete(IconImage *image, UndoStep *history, const char *name);

/* Moves replacement's headers, status, palette, pixels and kept block into
 * image (no copy), keeping image's links and index, and frees the replacement
 * record. Records a change under name first when history is given. Returns
 * image, or null when recording failed (replacement then untouched, still the
 * caller's). */
ICONLIB_API IconImage *icon_replace_contents(IconImage *image, IconImage *replacement,
                                             UndoStep *history, const char *name);

/* Pastes the picture rgba (width x height x 4 bytes R, G, B, A, rows top
 * first, not premultiplied) into a true-colour image, its top-left pixel at
 * column x, row y of the image (row 0 the top, as icon_render_rgba's rows);
 * what falls outside the image is clipped. Each pixel is blended "over" the
 * cell below it: an opaque pixel replaces the cell, a transparent one leaves
 * it as it is. Records "paste" first when history is given. 1 when pasted
 * (also when nothing lands inside); 0, nothing recorded or changed, for an
 * image that is not true-colour, a null picture, a side below 1, or when
 * recording failed. */
ICONLIB_API int icon_paste_rgba(IconImage *image, int32_t x, int32_t y, const uint8_t *rgba,
                                int32_t width, int32_t height, UndoStep *history);

ICONLIB_END_DECLS

#endif
