/*
 * Images form a circular doubly linked list closed by a head inside the document, so counting and
 * measuring can start from any member. Clearing frees images and undo steps but leaves their links
 * stale; initialising again or freeing the document must follow.
 */
#include "iconlib/icon_document.h"

#include <cstdlib>

#include "iconlib/image_records.hpp"
#include "iconlib/undo_step.h"
#include "iconlib/undo_steps.h"

using iconlib::is_list_image;

extern "C" {

// Frees nothing, so a document in use goes through icon_doc_reset. The head then links to its own
// address, so the record must not be moved by a plain copy.
void icon_doc_init(IconDocument *document, uint16_t res_type) {
    document->filename[0] = '\0';
    document->modified = 0;
    document->nh = IconFileHeader{0, res_type, 0};
    icon_head_init(&document->head);
    document->history = UndoStep{nullptr, 0, nullptr, nullptr, nullptr, nullptr};
}

void icon_doc_clear(IconDocument *document) {
    for (IconImage *image = document->head.next; is_list_image(image);) {
        IconImage *next = image->next;
        icon_free(image);
        image = next;
    }
    // Freeing a step never touches the image it names, so the images can go
    // first; the steps then free the copies and removed images they keep.
    undo_discard(&document->history, 0);
}

int icon_doc_reset(IconDocument *document, uint16_t res_type) {
    icon_doc_clear(document);
    icon_doc_init(document, res_type);
    return 1;
}

IconDocument *icon_doc_new(uint16_t res_type) {
    auto *document = static_cast<IconDocument *>(std::malloc(sizeof(IconDocument)));
    if (document == nullptr) return nullptr;
    icon_doc_init(document, res_type);
    return document;
}

void icon_doc_free(IconDocument *document) {
    if (document == nullptr) return;
    icon_doc_clear(document);
    std::free(document);
}

// An image in no list, with a null next, gives null.
IconImage *icon_find_head(IconImage *image) {
    while (is_list_image(image)) image = image->next;
    return image;
}

int32_t icon_count(IconImage *image) {
    IconImage *head = icon_find_head(image);
    if (head == nullptr) return 0;
    int32_t count = 0;
    for (IconImage *i = head->next; is_list_image(i); i = i->next) ++count;
    return count;
}

// Each side is maximised separately: 16 x 48 and 32 x 32 give 32 x 48.
IconSize icon_max_size(IconImage *image) {
    IconSize size{0, 0};
    IconImage *head = icon_find_head(image);
    if (head == nullptr) return size;
    for (IconImage *i = head->next; is_list_image(i); i = i->next) {
        if (i->pixel.width > size.width) size.width = i->pixel.width;
        if (i->pixel.height > size.height) size.height = i->pixel.height;
    }
    return size;
}

// after may be the head, which puts image first. At the limit 0 is returned with no link changed.
int icon_insert_after(IconImage *image, IconImage *after) {
    if (icon_count(after) + 1 > ICON_MAX_IMAGES) return 0;
    image->next = after->next;
    image->prev = after;
    after->next = image;
    image->next->prev = image;
    return 1;
}

// Frees nothing: the caller now holds the image, whose own links still name its old neighbours.
IconImage *icon_unlink(IconImage *image) {
    if (!is_list_image(image)) return nullptr;
    image->prev->next = image->next;
    image->next->prev = image->prev;
    return image;
}

}  // extern "C"
