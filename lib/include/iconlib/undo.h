/* Recording and reverting undo steps.
 *
 * Every edit records one step in the document's history before it changes
 * anything (adding an image records just after linking it). The history keeps
 * the newest UNDO_LIMIT steps. The step record is in records/undo_step.h, its
 * lifetime operations (undo_step_new, undo_step_free, undo_discard) in
 * image/undo_steps.h. */
#ifndef ICONLIB_EDIT_UNDO_H
#define ICONLIB_EDIT_UNDO_H

#include <stdint.h>

#include "icon_image.h"
#include "iconlib_decls.h"
#include "undo_step.h"
#include "undo_steps.h"

ICONLIB_BEGIN_DECLS

/* Pushes a step of kind for image at the front of history (the head) and drops
 * the oldest beyond 100. UNDO_ADD: image is already linked; UNDO_CHANGE: a
 * full copy of image is kept; UNDO_DELETE: image must still be linked, and is
 * kept once the caller unlinks it. name is held by reference. For a known kind
 * the redo list goes first, recorded or not: the caller is about to change
 * the document, so what was undone cannot be done again on top of it. 1 when
 * recorded; 0, the undo list unchanged, for another kind, no memory, or a
 * copy that lacks the image's palette or matrix. */
ICONLIB_API int undo_record(UndoStep *history, IconImage *image, int32_t kind, const char *name);

/* Undoes up to count of the newest steps, newest first, and moves them to the
 * history's redo list. Returns the image to select afterwards (the one set by
 * the oldest step undone), or null when nothing was undone. A count of 0
 * undoes nothing and leaves the history as it was. A removed image that cannot be put back (the
 * list is full) is freed with its step and never returned; every other step
 * of the history that names it is dropped without being undone. */
ICONLIB_API IconImage *undo_revert(UndoStep *history, uint32_t count);

/* Redoes up to count of the steps undone since the last new step, the one
 * undone last first, and puts each back in the history as an undo step.
 * Returns the image to select afterwards (the one the last step redone sets:
 * a changed or added image, or the neighbour of an image removed again), or
 * null when nothing was redone. Neither undoing nor redoing allocates: a
 * step moves between the two lists, and a change swaps the image with the
 * copy its step keeps. */
ICONLIB_API IconImage *undo_redo(UndoStep *history, uint32_t count);

ICONLIB_END_DECLS

#endif
