// A document for one scope of a test: initialised on construction, every
// image and undo step freed at the end of the scope (or earlier by reset(),
// for a test that counts live blocks before it ends).
#ifndef ICONLIB_TESTS_SCOPED_DOCUMENT_HPP
#define ICONLIB_TESTS_SCOPED_DOCUMENT_HPP

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "iconlib.h"

namespace test_support {

class ScopedDocument {
  public:
    explicit ScopedDocument(uint16_t res_type = 1) { icon_doc_init(&doc, res_type); }
    ~ScopedDocument() { icon_doc_clear(&doc); }
    // A document is never copied or moved: its list points at its own head.
    ScopedDocument(const ScopedDocument &) = delete;
    ScopedDocument &operator=(const ScopedDocument &) = delete;

    IconDocument *get() { return &doc; }
    const IconDocument *get() const { return &doc; }
    IconDocument *operator->() { return &doc; }
    IconImage *head() { return &doc.head; }
    UndoStep *history() { return &doc.history; }
    // The newest undo step, or null.
    UndoStep *newest() { return doc.history.next; }

    // Frees every image and step now and starts again empty.
    void reset(uint16_t res_type = 1) { icon_doc_reset(&doc, res_type); }

    // Links image at the end of the list and returns it. A null image gives
    // null; an image the full list refuses is freed, gives null and fails
    // the test.
    IconImage *append(IconImage *image) {
        if (image == nullptr) return nullptr;
        if (icon_insert_after(image, doc.head.prev) != 1) {
            ADD_FAILURE() << "the list refused an image";
            icon_free(image);
            return nullptr;
        }
        return image;
    }
    // A new blank width x height image of `colours` entries, appended; null
    // when it cannot be made.
    IconImage *add(int32_t width, int32_t height, int32_t colours) {
        return append(icon_new(width, height, colours));
    }

    // The images in file order.
    std::vector<IconImage *> images() {
        std::vector<IconImage *> out;
        for (IconImage *i = doc.head.next; i != nullptr && i != &doc.head; i = i->next)
            out.push_back(i);
        return out;
    }
    // The n-th image (0 first), or null.
    IconImage *at(int n) {
        IconImage *i = doc.head.next;
        for (; i != nullptr && i != &doc.head && n > 0; --n) i = i->next;
        return (i == nullptr || i == &doc.head) ? nullptr : i;
    }

    IconDocument doc;
};

}  // namespace test_support

#endif
