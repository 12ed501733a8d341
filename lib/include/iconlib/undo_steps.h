/* Creating and releasing undo steps.
 *
 * A step owns the image it keeps in `saved` (a copy before a change, or a
 * removed image), so releasing steps frees images: these operations belong
 * with the image, below the edits that record and revert steps. */
#ifndef ICONLIB_IMAGE_UNDO_STEPS_H
#define ICONLIB_IMAGE_UNDO_STEPS_H

#include <stdint.h>

#include "iconlib_decls.h"
#include "undo_step.h"

ICONLIB_BEGIN_DECLS

/* A new blank step (every member zero or null), or null without memory. */
ICONLIB_API UndoStep *undo_step_new(void);

/* Frees the image the step keeps in `saved` (if any), the steps of its redo
 * list (a history head's), then the step. Never touches `image`. Null does
 * nothing. */
ICONLIB_API void undo_step_free(UndoStep *step);

/* Frees up to `count` steps that follow `after` (newer first) and relinks
 * `after` to the first survivor. A count of 0 frees every following step and
 * the redo list of `after` too (the whole history when `after` is a head), a
 * negative count none; a null `after` gives 0. Returns the number freed from
 * the list (redo steps are not counted). */
ICONLIB_API int32_t undo_discard(UndoStep *after, int32_t count);

/* Frees the redo list of a history head and leaves it empty. */
ICONLIB_API void undo_redo_discard(UndoStep *history);

ICONLIB_END_DECLS

#endif
