#include "undo_steps.h"

#include <cstdlib>

#include "icon_image.h"

extern "C" {

UndoStep *undo_step_new(void) {
    return static_cast<UndoStep *>(std::calloc(1, sizeof(UndoStep)));
}

void undo_step_free(UndoStep *step) {
    if (step == nullptr) return;
    icon_free(step->saved);
    std::free(step);
}

int32_t undo_discard(UndoStep *after, int32_t count) {
    if (after == nullptr || count < 0) return 0;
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
