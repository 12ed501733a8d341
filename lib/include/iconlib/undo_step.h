/* One step of an undo history.
 *
 * A history is a singly linked list of steps, newest first, headed by a step
 * of its own (the document's `history` member) that records nothing. Creating
 * and releasing steps, which frees the images they keep, is declared in
 * image/undo_steps.h; recording and reverting, which need the image list, in
 * edit/undo.h. */
#ifndef ICONLIB_RECORDS_UNDO_STEP_H
#define ICONLIB_RECORDS_UNDO_STEP_H

#include <stdint.h>

#include "iconlib_decls.h"

ICONLIB_BEGIN_DECLS

struct IconImage;

/* Step kinds, and the most steps a history keeps (the oldest goes first). */
enum { UNDO_ADD = 1, UNDO_CHANGE = 2, UNDO_DELETE = 3, UNDO_LIMIT = 100 };

/* image: UNDO_ADD the added image, UNDO_CHANGE the changed image, UNDO_DELETE
 *        the image that stood before the removed one (maybe the list head).
 * name:  the action's text, held by reference: it must outlive the step.
 * saved: UNDO_CHANGE a full copy of the image before the change,
 *        UNDO_DELETE the removed image itself; owned by the step.
 * next:  the next older step, or null.
 * redo:  in a history head only (null in every step of a list): the steps
 *        undone since the last new step, the one undone last first, linked
 *        by `next`; owned by the history. Each is kept as the step that
 *        takes the undo back (an undone addition as the removal of its
 *        image, an undone removal as its addition, an undone change as a
 *        change holding the picture it had). */
typedef struct UndoStep {
    struct IconImage *image;
    int32_t kind;
    const char *name;
    struct IconImage *saved;
    struct UndoStep *next;
    struct UndoStep *redo;
} UndoStep;

ICONLIB_END_DECLS

#endif
