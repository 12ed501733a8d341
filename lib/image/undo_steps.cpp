/*
 * Allocates zeroed undo steps and frees them with their saved image; freeing a step also frees its
 * redo chain, so the two free functions recurse into each other.
 */
#include "iconlib/undo_steps.h"

#include <cstdlib>

#include "iconlib/icon_image.h"

extern "C" {

UndoStep *undo_step_new(void) {
    return static_cast<UndoStep *>(std::calloc(1, sizeof(UndoStep)));
}

void undo_step_free(UndoStep *step) {
    if (step == nullptr) return;
    undo_redo_discard(step);
    icon_free(step->saved);
    std::free(step);
}

void undo_redo_discard(UndoStep *history) {
    UndoStep *step = history->redo;
    history->redo = nullptr;
    while (step != nullptr) {
        // Read before the free, which releases the link too.
        UndoStep *later = step->next;
        undo_step_free(step);
        step = later;
    }
}

int32_t undo_discard(UndoStep *after, int32_t count) {
    if (after == nullptr || count < 0) return 0;
    if (count == 0) undo_redo_discard(after);
    int32_t freed = 0;
    UndoStep *step = after->next;
    while (step != nullptr && (count == 0 || freed < count)) {
        UndoStep *older = step->next;
        undo_step_free(step);
        ++freed;
        step = older;
    }
    if (freed > 0) after->next = step;
    return freed;
}

}  // extern "C"
