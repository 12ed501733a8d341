// The opt-in C++ owners of iconlib.hpp: a heap document, an image in no list,
// and the range over a document's images.
#include <gtest/gtest.h>

#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "alloc_seam.h"
#include "iconlib.hpp"

namespace {

static_assert(!std::is_copy_constructible_v<iconlib::Document>, "a document owner never copies");
static_assert(!std::is_copy_constructible_v<iconlib::Image>, "an image owner never copies");
static_assert(std::is_same_v<std::iterator_traits<iconlib::ImageRange::iterator>::iterator_category,
                             std::forward_iterator_tag>);

// TearDown runs after the test body has returned, so the local owners are already destroyed when
// the live count is compared with the one taken in SetUp.
class Owners : public ::testing::Test {
  protected:
    void SetUp() override { before_ = seam::live(); }
    void TearDown() override { EXPECT_EQ(seam::live(), before_) << "an owner leaked"; }
    long before_ = 0;
};

// The tests give images different widths and use them to tell the images apart, here through the
// range over a const document.
std::vector<int32_t> widths(const IconDocument &doc) {
    std::vector<int32_t> out;
    for (const IconImage &image : iconlib::images(doc)) out.push_back(image.pixel.width);
    return out;
}

TEST_F(Owners, DocumentOwnsLinkedImagesAndTheRangeWalksThemInFileOrder) {
    iconlib::Document doc = iconlib::make_document(2);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->nh.ResType, 2);
    EXPECT_TRUE(iconlib::images(*doc).empty());
    for (int32_t w : {1, 2, 3}) {
        iconlib::Image image = iconlib::make_image(w, 1, 2);
        ASSERT_TRUE(image);
        // Linking after head.prev appends, hence the order 1, 2, 3. A successful link empties the
        // owner, so its destructor at the end of the round does not free an image that the
        // document now holds.
        IconImage *linked = iconlib::link_after(image, doc->head.prev);
        EXPECT_NE(linked, nullptr);
        EXPECT_FALSE(image) << "the list took the image";
    }
    EXPECT_EQ(widths(*doc), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(iconlib::images(*doc).size(), 3u);
    EXPECT_EQ(static_cast<int32_t>(iconlib::images(*doc).size()), icon_count(&doc->head));

    // Moving the owner moves the pointer; the document stays where it was.
    IconDocument *where = doc.get();
    iconlib::Document moved = std::move(doc);
    EXPECT_EQ(moved.get(), where);
    EXPECT_EQ(widths(*moved), (std::vector<int32_t>{1, 2, 3}));
    // Edits through the range reach the images themselves.
    for (IconImage &image : iconlib::images(*moved)) image.pixel.cols[0][0] = 1;
    EXPECT_EQ(moved->head.prev->pixel.cols[0][0], 1);
}  // the document and its images are freed here

TEST_F(Owners, UnlinkGivesOwnershipBackAndAFullListLeavesItWithTheCaller) {
    iconlib::Document doc = iconlib::make_document();
    ASSERT_TRUE(doc);
    for (int i = 0; i < ICON_MAX_IMAGES; ++i) {
        iconlib::Image image = iconlib::make_image(1, 1, 2);
        // Each round's owner must be emptied by the link; ICON_MAX_IMAGES rounds fill the list, so
        // the next link is refused.
        ASSERT_NE(iconlib::link_after(image, &doc->head), nullptr);
    }
    iconlib::Image extra = iconlib::make_image(4, 4, 2);
    EXPECT_EQ(iconlib::link_after(extra, &doc->head), nullptr);
    EXPECT_TRUE(extra) << "a refused link keeps the owner";

    // The unlinked image belongs to taken, which frees it at the end of the test; the document
    // frees the rest.
    iconlib::Image taken = iconlib::unlink(doc->head.next);
    ASSERT_TRUE(taken);
    EXPECT_EQ(icon_count(&doc->head), ICON_MAX_IMAGES - 1);
    EXPECT_FALSE(iconlib::unlink(&doc->head)) << "the head is never unlinked";
    iconlib::Image empty;
    // The list has room again after the unlink, so this null comes from the empty owner and not
    // from the limit.
    EXPECT_EQ(iconlib::link_after(empty, &doc->head), nullptr);

    // The refused image is still intact and can be copied, and the copy has an owner of its own.
    iconlib::Image copy = iconlib::copy_image(*extra);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->pixel.width, 4);
}

TEST_F(Owners, AFailedAllocationGivesANullOwner) {
    // Either owner may be null in a given run, so linking is tried only when both exist. The
    // callback after each run checks nothing: TearDown compares the live count once for all runs
    // together, which catches a leak in any of them. At the end of a run image is destroyed before
    // doc, already emptied if it was linked.
    seam::for_each_failure(
        [] {
            iconlib::Document doc = iconlib::make_document();
            iconlib::Image image = iconlib::make_image(8, 8, 16);
            if (doc && image) {
                EXPECT_NE(iconlib::link_after(image, &doc->head), nullptr);
                EXPECT_EQ(iconlib::images(*doc).size(), 1u);
            }
        },
        [](long) {});
}

}  // namespace
