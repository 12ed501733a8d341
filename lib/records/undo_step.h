/* One step of an undo history, and the operations that create and release
 * steps.
 *
 * A history is a singly linked list of steps, newest first, headed by a step
 * of its own (the document's `history` member) that records nothing. Recording
 * and reverting, which need the image list, are declared in edit/undo.h. */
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
 * next:  the next older step, or null. */
typedef struct UndoStep {
    struct IconImage *image;
    int32_t kind;
    const char *name;
    struct IconImage *saved;
    struct UndoStep *next;
} UndoStep;

/* A new blank step (every member zero or null), or null without memory. */
UndoStep *undo_step_new(void);

/* Frees the image the step keeps in `saved` (if any), then the step. Never
 * touches `image`. Null does nothing. */
void undo_step_free(UndoStep *step);

/* Frees up to `count` steps that follow `after` (newer first) and relinks
 * `after` to the first survivor. A count of 0 frees every following step, a
 * negative count none; a null `after` gives 0. Returns the number freed. */
int32_t undo_discard(UndoStep *after, int32_t count);

ICONLIB_END_DECLS

#endif
