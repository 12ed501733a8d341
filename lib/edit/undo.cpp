#include "undo.h"

#include <cstdlib>

#include "../image/icon_document.h"
#include "icon_contents.hpp"

namespace {
// True when copy holds the whole picture of image: a step that could not
// restore the palette, the pixels or the kept block must not be recorded.
bool holds_picture_of(const IconImage *copy, const IconImage *image) {
    return copy->palette.count == image->palette.count && copy->pixel.width == image->pixel.width &&
           copy->pixel.height == image->pixel.height && copy->kept.size == image->kept.size &&
           (copy->kept.bytes == nullptr) == (image->kept.bytes == nullptr);
}

// The image to select once an added image is gone: the one after it, or the
// one before it when it was last (the head when it was the only one).
IconImage *neighbour_of_added(IconImage *added) {
    IconImage *after = added->next;
    if (after == nullptr || after->index == -1) return added->prev;
    return after;
}

// True when image is the removed image of one of the steps in `lost`.
bool is_lost(const UndoStep *lost, const IconImage *image) {
    for (; lost != nullptr; lost = lost->next)
        if (lost->saved == image) return true;
    return false;
}

// Moves a step that names a lost image out of the history: a removal goes
// to `lost` (its own image can no longer go back either), any other step is
// freed without being undone.
void drop_step(UndoStep *lost, UndoStep *step) {
    if (step->kind == UNDO_DELETE) {
        step->next = lost->next;
        lost->next = step;
    } else {
        undo_step_free(step);
    }
}

// Drops every step left in the history that names a lost image, so that no
// later revert reaches an image that is gone.
void drop_steps_naming_lost(UndoStep *history, UndoStep *lost) {
    UndoStep *before = history;
    while (before->next != nullptr) {
        UndoStep *step = before->next;
        if (is_lost(lost->next, step->image)) {
            before->next = step->next;
            drop_step(lost, step);
        } else {
            before = step;
        }
    }
}
}  // namespace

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

int undo_record(UndoStep *history, IconImage *image, int32_t kind, const char *name) {
    if (kind != UNDO_ADD && kind != UNDO_CHANGE && kind != UNDO_DELETE) return 0;
    UndoStep *step = undo_step_new();
    if (step == nullptr) return 0;
    step->kind = kind;
    step->name = name;
    switch (kind) {
        case UNDO_ADD:
            step->image = image;
            break;
        case UNDO_CHANGE:
            step->image = image;
            step->saved = icon_dup(image);
            if (step->saved == nullptr || !holds_picture_of(step->saved, image)) {
                undo_step_free(step);
                return 0;
            }
            break;
        case UNDO_DELETE:
            step->image = image->prev;
            step->saved = image;
            break;
    }
    step->next = history->next;
    history->next = step;

    // Keep the newest UNDO_LIMIT steps: everything after the 100th goes.
    UndoStep *last_kept = history;
    for (int32_t n = 0; n < UNDO_LIMIT && last_kept->next != nullptr; ++n)
        last_kept = last_kept->next;
    undo_discard(last_kept, 0);
    return 1;
}

IconImage *undo_revert(UndoStep *history, uint32_t count) {
    IconImage *selection = nullptr;
    // Removal steps whose image could not go back (the list was full). They
    // are freed, with their images, once the call is done: an older step may
    // still name such an image, which is in no list any more, so that step
    // cannot be undone and is dropped without touching it (a removal anchored
    // on the lost image loses its own image too), whether this call reaches
    // it or a later one would.
    UndoStep lost{};
    for (uint32_t n = 0; n < count && history->next != nullptr; ++n) {
        UndoStep *step = history->next;
        history->next = step->next;
        if (is_lost(lost.next, step->image)) {
            drop_step(&lost, step);
            continue;
        }
        switch (step->kind) {
            case UNDO_ADD:
                selection = neighbour_of_added(step->image);
                icon_free(icon_unlink(step->image));
                break;
            case UNDO_CHANGE:
                // Moving the saved copy's storage in cannot fail for want of
                // memory; the image keeps its current links and index.
                iconlib::move_contents(step->image, step->saved);
                selection = step->image;
                break;
            case UNDO_DELETE:
                // A full list cannot take the image back: it is freed with its
                // step at the end and never handed out.
                if (!icon_insert_after(step->saved, step->image)) {
                    step->next = lost.next;
                    lost.next = step;
                    continue;
                }
                selection = step->saved;
                step->saved = nullptr;
                break;
            default:
                break;
        }
        undo_step_free(step);
    }
    if (lost.next != nullptr) drop_steps_naming_lost(history, &lost);
    undo_discard(&lost, 0);
    return selection;
}

}  // extern "C"
