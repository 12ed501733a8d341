// iconlib for C++17 callers: owners and a range over the C interface.
//
// Opt-in: iconlib.h stays plain C and does not include this header. Nothing
// here adds to the library; the owners are std::unique_ptr with the
// library's own release functions, so they move but never copy, and a null
// owner is what a failed allocation gives (nothing here throws).
//
//   iconlib::Document doc = iconlib::make_document();
//   if (doc && ico_load(doc.get(), "in.ico") == ICON_OK)
//       for (IconImage &image : iconlib::images(*doc)) use(image);
//
// An image belongs to its document while it is in the document's list;
// iconlib::Image owns one that is in no list (new, copied, or unlinked).
#ifndef ICONLIB_ICONLIB_HPP
#define ICONLIB_ICONLIB_HPP

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>

#include "iconlib.h"
#include "image_records.hpp"

namespace iconlib {

// Frees a document from icon_doc_new with icon_doc_free: its images and its
// undo history go with it.
struct DocumentFree {
    void operator()(IconDocument *document) const noexcept { icon_doc_free(document); }
};

// The owner of a heap document. The document itself stays where it was
// made (its list points at its own head); the owner moves only the pointer.
using Document = std::unique_ptr<IconDocument, DocumentFree>;

// The owner of an image in no list (ImageFree: icon_free).
using Image = ImagePtr;

// A new empty document (res_type 1 icon, 2 cursor), or null without memory.
[[nodiscard]] inline Document make_document(uint16_t res_type = 1) noexcept {
    return Document(icon_doc_new(res_type));
}

// icon_new, owned; null when it fails.
[[nodiscard]] inline Image make_image(int32_t width, int32_t height, int32_t colours) noexcept {
    return Image(icon_new(width, height, colours));
}

// icon_dup, owned; null when it fails.
[[nodiscard]] inline Image copy_image(const IconImage &source) noexcept {
    return Image(icon_dup(&source));
}

// Links the owned image right after `after` (a list head or a linked image).
// On success the list owns it and `image` is left empty; on failure (the list
// is full) `image` still owns it. Returns the linked image, or null.
inline IconImage *link_after(Image &image, IconImage *after) noexcept {
    if (!image || !icon_insert_after(image.get(), after)) return nullptr;
    return image.release();
}

// Takes a linked image out of its list and owns it again; null for null or a
// list head (nothing changed).
[[nodiscard]] inline Image unlink(IconImage *image) noexcept {
    return Image(icon_unlink(image));
}

// The images of a list in file order (head.next to head.prev), as a forward
// range of IconImage &. Linking or unlinking while a range is walked leaves
// only iterators to images that stay in the list valid.
template <class Record>
class BasicImageRange {
  public:
    class iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = IconImage;
        using difference_type = std::ptrdiff_t;
        using pointer = Record *;
        using reference = Record &;

        iterator() noexcept = default;
        explicit iterator(Record *at) noexcept : at_(at) {}
        reference operator*() const noexcept { return *at_; }
        pointer operator->() const noexcept { return at_; }
        iterator &operator++() noexcept {
            at_ = at_->next;
            return *this;
        }
        iterator operator++(int) noexcept {
            iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(iterator a, iterator b) noexcept { return a.at_ == b.at_; }
        friend bool operator!=(iterator a, iterator b) noexcept { return a.at_ != b.at_; }

      private:
        Record *at_ = nullptr;
    };

    // head: the list head (a document's `head`).
    explicit BasicImageRange(Record *head) noexcept : head_(head) {}
    [[nodiscard]] iterator begin() const noexcept { return iterator(head_->next); }
    [[nodiscard]] iterator end() const noexcept { return iterator(head_); }
    [[nodiscard]] bool empty() const noexcept { return head_->next == head_; }
    // Counts by walking the list (as icon_count does).
    [[nodiscard]] std::size_t size() const noexcept {
        std::size_t count = 0;
        for (const Record *i = head_->next; is_list_image(i); i = i->next) ++count;
        return count;
    }

  private:
    Record *head_;
};

using ImageRange = BasicImageRange<IconImage>;
using ConstImageRange = BasicImageRange<const IconImage>;

[[nodiscard]] inline ImageRange images(IconDocument &document) noexcept {
    return ImageRange(&document.head);
}
[[nodiscard]] inline ConstImageRange images(const IconDocument &document) noexcept {
    return ConstImageRange(&document.head);
}

}  // namespace iconlib

#endif
