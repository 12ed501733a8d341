/*
 * Checks how single images are made, copied, assigned and freed, mostly by comparing seam::live()
 * before and after. An image consists of a record plus a pixel matrix and a palette in storage of
 * their own, so a failure can strike between these parts. The tests make allocations fail in turn
 * and require either a null image or empty members, with nothing left allocated.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "alloc_seam.h"
#include "iconlib.h"
#include "scoped_document.hpp"

namespace {

// Compares raw bytes, so a whole header can be checked without naming its fields.
bool all_zero(const void *p, size_t n) {
    const auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

// The last three values are compared only when made is true; refused cases carry zeros there.
struct NewCase {
    int32_t width, height, colours;
    bool made;
    int32_t matrix_width, matrix_height, palette_count;
};

// GoogleTest prints a parameter through this operator, so a failing case shows its call.
std::ostream &operator<<(std::ostream &os, const NewCase &c) {
    return os << "icon_new(" << c.width << ", " << c.height << ", " << c.colours << ")";
}

class IconNew : public ::testing::TestWithParam<NewCase> {};

TEST_P(IconNew, MakesExactlyTheImagesInRange) {
    const NewCase c = GetParam();
    const long before = seam::live();
    IconImage *image = icon_new(c.width, c.height, c.colours);
    if (!c.made) {
        EXPECT_EQ(image, nullptr);
        // A refusal must also leave no partly built image behind.
        EXPECT_EQ(seam::live(), before);
        return;
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixel.width, c.matrix_width);
    EXPECT_EQ(image->pixel.height, c.matrix_height);
    EXPECT_EQ(image->palette.count, c.palette_count);
    EXPECT_EQ(image->status, ICON_OK);
    EXPECT_EQ(image->index, 0);
    EXPECT_EQ(image->next, nullptr);
    EXPECT_EQ(image->prev, nullptr);
    EXPECT_TRUE(all_zero(&image->ih, sizeof image->ih));
    EXPECT_TRUE(all_zero(&image->bmih, sizeof image->bmih));
    icon_free(image);
    EXPECT_EQ(seam::live(), before);
}

// Sides run to 255 and colours to 256, and both sides must be empty or neither: 0x0 is made, 0x8
// and 8x0 are refused. Negative values count as zero, so -1, -1, -1 gives an empty image, while -1
// x 5 is refused for having a single empty side.
INSTANTIATE_TEST_SUITE_P(
    Sizes, IconNew,
    ::testing::Values(NewCase{16, 16, 16, true, 16, 16, 16}, NewCase{0, 0, 0, true, 0, 0, 0},
                      NewCase{255, 1, 256, true, 255, 1, 256}, NewCase{8, 8, 0, true, 8, 8, 0},
                      NewCase{-1, -1, -1, true, 0, 0, 0}, NewCase{256, 1, 2, false, 0, 0, 0},
                      NewCase{0, 8, 2, false, 0, 0, 0}, NewCase{8, 0, 2, false, 0, 0, 0},
                      NewCase{8, 8, 257, false, 0, 0, 0}, NewCase{-1, 5, 0, false, 0, 0, 0}));

TEST(IconImage, NewFailsCleanlyAtEveryAllocation) {
    const long before = seam::live();
    const long allocations = seam::for_each_failure(
        [] {
            IconImage *image = icon_new(4, 4, 4);
            // The image is null exactly when the planned failure struck; a run without one must
            // succeed. icon_free accepts either result.
            EXPECT_EQ(image == nullptr, seam::fired());
            icon_free(image);
        },
        [&](long) { EXPECT_EQ(seam::live(), before); });
    EXPECT_EQ(allocations, 4);  // record, column array, entry block, palette
}

TEST(IconImage, HeadInitGivesTheListHeadDefaults) {
    IconImage head;
    // The non-zero fill exposes a field that icon_head_init would leave unset.
    std::memset(&head, 0xAB, sizeof head);
    icon_head_init(&head);
    EXPECT_EQ(head.next, &head);
    EXPECT_EQ(head.prev, &head);
    EXPECT_EQ(head.index, -1);
    EXPECT_EQ(head.status, ICON_STATUS_HEAD);
    EXPECT_EQ(head.palette.entries, nullptr);
    EXPECT_EQ(head.pixel.cols, nullptr);
    EXPECT_EQ(head.ih.Width, 32);
    EXPECT_EQ(head.ih.Height, 32);
    EXPECT_EQ(head.ih.ColourCount, 16);
    // An OR is zero only if each of its operands is zero.
    EXPECT_EQ(head.ih.hs.x | head.ih.hs.y | head.ih.Reserved, 0);
    EXPECT_EQ(head.ih.BytesInRes | head.ih.Location, 0u);
    // The height of 64 is twice 32 because an icon bitmap's header counts the colour rows and the
    // mask rows together. 4 bits per pixel match the 16 colours above.
    const BitmapInfoHeader expect{40, 32, 64, 1, 4, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&head.bmih, &expect, sizeof expect), 0);
}

TEST(IconImage, DupIsADeepCopyThatNoNeighbourNames) {
    test_support::ScopedDocument scoped(1);
    IconDocument &doc = scoped.doc;
    IconImage *a = icon_new(2, 2, 2);
    IconImage *b = icon_new(3, 1, 4);
    IconImage *c = icon_new(1, 1, 1);
    ASSERT_TRUE(icon_insert_after(a, doc.head.prev));
    ASSERT_TRUE(icon_insert_after(b, doc.head.prev));
    ASSERT_TRUE(icon_insert_after(c, doc.head.prev));
    // Pixels are addressed as column, then row: in this 3x1 image cols[2][0] is the last pixel.
    // Changing pixel, palette, hotspot and status first makes each of them visible in the copy.
    b->pixel.cols[2][0] = -3;
    b->palette.entries[3] = PaletteEntry{1, 2, 3, 4};
    b->ih.hs.x = 7;
    b->status = ICON_WARN_PALETTE;

    IconImage *d = icon_dup(b);
    ASSERT_NE(d, nullptr);
    // The copy takes over b's link values, but a and c still point at b. A walk from the head
    // therefore never reaches d, and it has to be freed on its own.
    EXPECT_EQ(d->next, c);
    EXPECT_EQ(d->prev, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(c->prev, b);
    EXPECT_EQ(d->index, 0);
    EXPECT_EQ(d->status, ICON_WARN_PALETTE);
    EXPECT_EQ(d->ih.hs.x, 7);
    EXPECT_NE(d->pixel.cols, b->pixel.cols);
    EXPECT_NE(d->palette.entries, b->palette.entries);
    EXPECT_EQ(d->pixel.cols[2][0], -3);
    EXPECT_EQ(d->palette.entries[3].reserved, 4);
    d->pixel.cols[2][0] = 1;
    EXPECT_EQ(b->pixel.cols[2][0], -3);
    icon_free(d);
    scoped.reset(1);
}

TEST(IconImage, AssignFallsBackToEmptyMembersWithoutMemory) {
    IconImage *source = icon_new(5, 5, 8);
    source->ih.Width = 5;
    const long before = seam::live();
    // Allocations fail from the k-th on: the palette copy comes first, then
    // the matrix's column array and entry block.
    for (long k = 0; k < 3; ++k) {
        IconImage *dest = icon_new(2, 2, 2);
        {
            // The inner block ends the failures before the next round calls icon_new again.
            seam::FailAfter fail(k);
            EXPECT_EQ(icon_assign(dest, source), dest);
        }
        EXPECT_EQ(dest->ih.Width, 5);
        // With k = 0 the palette copy fails and the count is 0. With k = 1 or 2 the 8 colours
        // arrive and the matrix fails, at its column array or its entry block; in the latter case
        // the column array must be given back.
        EXPECT_EQ(dest->palette.count, k == 0 ? 0 : 8);
        EXPECT_EQ(dest->pixel.width, 0);
        EXPECT_EQ(dest->pixel.cols, nullptr);
        // The destination must never share the source's storage, or freeing both would free it
        // twice.
        EXPECT_NE(dest->palette.entries, source->palette.entries);
        EXPECT_NE(dest->pixel.cols, source->pixel.cols);
        icon_free(dest);
        EXPECT_EQ(seam::live(), before);
    }
    {
        seam::FailAfter fail(0);
        // Here the first allocation fails, and icon_dup returns null instead of an image with
        // empty members.
        EXPECT_EQ(icon_dup(source), nullptr);
    }
    EXPECT_EQ(seam::live(), before);
    icon_free(source);
}

TEST(IconImage, FreeOfNullAndOfAnEmptyImage) {
    icon_free(nullptr);
    const long before = seam::live();
    IconImage *image = icon_new(0, 0, 0);
    // An empty image costs one allocation, the record; its matrix and palette have no storage.
    EXPECT_EQ(seam::live(), before + 1);
    icon_free(image);
    EXPECT_EQ(seam::live(), before);
}

}  // namespace
