#include "iconlib/undo.h"

#include <cstdlib>

#include "icon_contents.hpp"
#include "iconlib/icon_document.h"
#include "iconlib/image_records.hpp"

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
    if (!iconlib::is_list_image(after)) return added->prev;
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

// Does what step records in reverse and turns the step into the one that
// reverses that again, so the same code undoes and redoes: an added image
// taken out is kept as its removal (anchored on the image before it), a
// removed image put back becomes its addition, a change swaps the image with
// the copy the step keeps. Nothing is allocated. Gives the image to select;
// null, the step as it was, when a removed image cannot go back because the
// list is full, or for a kind it does not know.
IconImage *take_back(UndoStep *step) {
    switch (step->kind) {
        case UNDO_ADD: {
            IconImage *added = step->image;
            IconImage *selection = neighbour_of_added(added);
            step->image = added->prev;
            step->saved = icon_unlink(added);
            step->kind = UNDO_DELETE;
            return selection;
        }
        case UNDO_CHANGE:
            iconlib::swap_contents(step->image, step->saved);
            return step->image;
        case UNDO_DELETE:
            if (!icon_insert_after(step->saved, step->image)) return nullptr;
            step->image = step->saved;
            step->saved = nullptr;
            step->kind = UNDO_ADD;
            return step->image;
        default:
            return nullptr;
    }
}

// Takes up to count steps off the front of from's list, takes each back and
// pushes it on the front of to's list (from and to are heads: undo_revert
// moves steps from the history to the redo list, undo_redo the other way).
// Gives the selection of the last step taken.
//
// A removed image that cannot go back (the list is full) is freed with its
// step once the call is done. A later step of from's list may still name such
// an image, which is in no list any more, so that step cannot be taken and is
// dropped without touching it (a removal anchored on the lost image loses its
// own image too), whether this call reaches it or a later one would. The
// steps on to's list never name it: they come from the other side of the
// step that lost it.
IconImage *take_steps(UndoStep *from, UndoStep *to, uint32_t count) {
    IconImage *selection = nullptr;
    UndoStep lost{};
    for (uint32_t n = 0; n < count && from->next != nullptr; ++n) {
        UndoStep *step = from->next;
        from->next = step->next;
        IconImage *taken = is_lost(lost.next, step->image) ? nullptr : take_back(step);
        if (taken == nullptr) {
            drop_step(&lost, step);
            continue;
        }
        selection = taken;
        step->next = to->next;
        to->next = step;
    }
    if (lost.next != nullptr) drop_steps_naming_lost(from, &lost);
    undo_discard(&lost, 0);
    return selection;
}
}  // namespace

extern "C" {

int undo_record(UndoStep *history, IconImage *image, int32_t kind, const char *name) {
    if (kind != UNDO_ADD && kind != UNDO_CHANGE && kind != UNDO_DELETE) return 0;
    undo_redo_discard(history);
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
    UndoStep redo{};
    redo.next = history->redo;
    IconImage *selection = take_steps(history, &redo, count);
    history->redo = redo.next;
    return selection;
}

IconImage *undo_redo(UndoStep *history, uint32_t count) {
    UndoStep redo{};
    redo.next = history->redo;
    IconImage *selection = take_steps(&redo, history, count);
    history->redo = redo.next;
    return selection;
}

}  // extern "C"
