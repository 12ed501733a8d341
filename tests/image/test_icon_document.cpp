/*
 * Checks the image list and undo history of an IconDocument through the C interface. The list is a
 * circle closed by the head embedded in the document, so an empty list is a head that points at
 * itself both ways. Images come from icon_new and belong to the test until icon_insert_after
 * accepts them; after a refusal or an icon_unlink the test frees them itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "alloc_seam.h"
#include "document_fixture.hpp"
#include "iconlib.h"
#include "scoped_document.hpp"

namespace {

// Follows next from the head until it comes round again, checking at each image that its successor
// points back. The head itself is not returned, and a circle that misses the head would never end
// the loop.
std::vector<IconImage *> images_of(IconDocument &doc) {
    std::vector<IconImage *> out;
    for (IconImage *i = doc.head.next; i != &doc.head; i = i->next) {
        EXPECT_EQ(i->next->prev, i);
        out.push_back(i);
    }
    return out;
}

class Document : public test_support::DocumentTest {
  protected:
    // Inserting after head.prev puts the image at the tail, so the list order is the order of the
    // calls.
    IconImage *append(int32_t w = 1, int32_t h = 1) {
        IconImage *image = icon_new(w, h, 2);
        EXPECT_TRUE(icon_insert_after(image, doc_.head.prev));
        return image;
    }
};

TEST_F(Document, InitGivesAnEmptyDocument) {
    EXPECT_EQ(doc_.filename[0], '\0');
    EXPECT_EQ(doc_.modified, 0);
    EXPECT_EQ(doc_.nh.ResType, 1);
    EXPECT_EQ(doc_.head.next, &doc_.head);
    EXPECT_EQ(doc_.head.prev, &doc_.head);
    EXPECT_EQ(icon_count(&doc_.head), 0);
    const IconSize s = icon_max_size(&doc_.head);
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.height, 0);
    EXPECT_EQ(doc_.history.next, nullptr);
    EXPECT_EQ(icon_find_head(&doc_.head), &doc_.head);
}

TEST_F(Document, InsertAndUnlinkKeepTheCircleWhole) {
    IconImage *x = icon_new(1, 1, 0);
    ASSERT_TRUE(icon_insert_after(x, &doc_.head));
    EXPECT_EQ(x->next, &doc_.head);
    EXPECT_EQ(x->prev, &doc_.head);
    EXPECT_EQ(doc_.head.next, x);
    EXPECT_EQ(doc_.head.prev, x);
    IconImage *y = icon_new(1, 1, 0);
    IconImage *z = icon_new(1, 1, 0);
    // After x, y goes in behind the tail and z directly behind the head, which gives z, x, y.
    ASSERT_TRUE(icon_insert_after(y, doc_.head.prev));
    ASSERT_TRUE(icon_insert_after(z, &doc_.head));
    EXPECT_EQ(images_of(doc_), (std::vector<IconImage *>{z, x, y}));
    // The count must be the same from whichever node it starts, and the head is not counted.
    for (IconImage *i : {&doc_.head, x, y, z}) EXPECT_EQ(icon_count(i), 3);
    EXPECT_EQ(icon_find_head(y), &doc_.head);

    EXPECT_EQ(icon_unlink(&doc_.head), nullptr);
    EXPECT_EQ(icon_unlink(nullptr), nullptr);
    EXPECT_EQ(icon_unlink(x), x);
    EXPECT_EQ(images_of(doc_), (std::vector<IconImage *>{z, y}));
    // The unlinked image keeps its old neighbour pointers although neither neighbour names it any
    // more, so x->next and x->prev are no sign of membership.
    EXPECT_EQ(x->next, y);
    EXPECT_EQ(x->prev, z);
    icon_free(x);
}

TEST_F(Document, FindHeadOfAnUnlinkedImageIsNull) {
    IconImage *loose = icon_new(1, 1, 1);
    EXPECT_EQ(icon_find_head(loose), nullptr);
    icon_free(loose);
}

TEST_F(Document, MaxSizeTakesEachSideOnItsOwn) {
    append(16, 32);
    append(48, 8);
    // The search starts at an image, not the head. 16x32 and 48x8 give 48x32, a size that neither
    // image has.
    const IconSize s = icon_max_size(doc_.head.next);
    EXPECT_EQ(s.width, 48);
    EXPECT_EQ(s.height, 32);
}

TEST_F(Document, TheListTakes126ImagesAndRefusesThe127th) {
    for (int i = 0; i < ICON_MAX_IMAGES; ++i) append();
    EXPECT_EQ(icon_count(&doc_.head), 126);
    IconImage *extra = icon_new(1, 1, 0);
    IconImage *last = doc_.head.prev;
    EXPECT_EQ(icon_insert_after(extra, &doc_.head), 0);
    // A refused insert leaves the links null and the ownership with the caller.
    EXPECT_EQ(extra->next, nullptr);
    EXPECT_EQ(doc_.head.prev, last);
    EXPECT_EQ(icon_count(&doc_.head), 126);
    icon_free(extra);
}

TEST_F(Document, ResetFreesImagesAndEveryKindOfStep) {
    std::snprintf(doc_.filename, sizeof doc_.filename, "%s", "some.ico");
    doc_.modified = 1;
    IconImage *a = append(8, 8);
    IconImage *b = append(4, 4);
    IconImage *c = append(2, 2);
    ASSERT_TRUE(undo_record(&doc_.history, c, UNDO_ADD, "add"));
    ASSERT_TRUE(undo_record(&doc_.history, a, UNDO_CHANGE, "draw"));
    ASSERT_TRUE(undo_record(&doc_.history, a, UNDO_CHANGE, "draw"));
    ASSERT_TRUE(undo_record(&doc_.history, b, UNDO_DELETE, "delete"));
    ASSERT_EQ(icon_unlink(b), b);  // now held by the delete step
    EXPECT_EQ(icon_doc_reset(&doc_, 2), 1);
    EXPECT_EQ(doc_.filename[0], '\0');
    EXPECT_EQ(doc_.modified, 0);
    EXPECT_EQ(doc_.nh.ResType, 2);
    EXPECT_EQ(doc_.head.next, &doc_.head);
    EXPECT_EQ(doc_.history.next, nullptr);
    // Only a and c were still linked, so the count returns to before_ only if the delete step's
    // image b and the steps' own storage were freed too.
    EXPECT_EQ(seam::live(), before_);
}

}  // namespace
