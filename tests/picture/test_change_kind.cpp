// Kind changes inside a document: each is one recorded change whose revert
// gives back the exact bytes; a refused or failed change leaves image and
// history as they were.
#include <gtest/gtest.h>

#include "alloc_seam.h"
#include "document_fixture.hpp"
#include "picture_support.hpp"
#include "scoped_document.hpp"

using namespace pictures;

namespace {

// Everything an image holds, byte for byte.
struct Snapshot {
    // kept, palette and pixels stay empty when the image has no such part, so a change that adds
    // or drops one shows up in the comparison.
    Bytes ih, bmih, kept, palette, pixels;
    int32_t status = 0;
    int32_t width = 0, height = 0;

    explicit Snapshot(const IconImage *image) {
        // Copies the bytes out, so the snapshot still holds the old state after the image's own
        // blocks are replaced or freed.
        auto bytes = [](const void *p, std::size_t n) {
            const auto *b = static_cast<const uint8_t *>(p);
            return Bytes(b, b + n);
        };
        ih = bytes(&image->ih, sizeof image->ih);
        bmih = bytes(&image->bmih, sizeof image->bmih);
        if (image->kept.bytes) kept = bytes(image->kept.bytes, image->kept.size);
        if (image->palette.count > 0)
            palette = bytes(image->palette.entries, image->palette.count * sizeof(PaletteEntry));
        width = image->pixel.width;
        height = image->pixel.height;
        // cols[0] starts one block holding the columns in turn, so a single copy takes all cells:
        // 9 by 5 gives 45 values, 180 bytes. Without a width there is no column to read.
        if (width > 0)
            pixels = bytes(image->pixel.cols[0], std::size_t(width) * height * sizeof(int32_t));
        status = image->status;
    }
    bool operator==(const Snapshot &o) const {
        return ih == o.ih && bmih == o.bmih && kept == o.kept && palette == o.palette &&
               pixels == o.pixels && status == o.status && width == o.width && height == o.height;
    }
};

// The history passed in is only the head of the list; its own node is not a step, so counting
// starts at next and an empty history gives 0.
int steps(const UndoStep &history) {
    int n = 0;
    for (const UndoStep *s = history.next; s; s = s->next) ++n;
    return n;
}

// One image of each kind, as a document holds them.
struct Source {
    std::string name;
    // Builds a fresh image on each call, which the caller must hand to a document or free.
    std::function<IconImage *()> make;
};

// Masked pixels are all zero, colour included, so an exact comparison after a conversion has one
// fixed value to expect for them. Pixel (5, 3) is opaque: 5 % 4 * 60 = 60 and 3 % 2 * 100 = 100
// give the colour 60, 100, 40.
Picture sample(int w, int h, bool masked) {
    return make_picture(w, h, [=](int x, int y) {
        if (masked && (x + y) % 5 == 0) return Rgba{0, 0, 0, 0};
        return Rgba{uint8_t(x % 4 * 60), uint8_t(y % 2 * 100), 40, 255};  // 8 colours
    });
}

std::vector<Source> sources() {
    return {
        {"palette image",
         [] {
             const Picture p = sample(9, 5, true);
             // A limit of 16 leaves room for the 8 colours, so the source itself loses nothing.
             return icon_palette_from_rgba(p.rgba.data(), 9, 5, 16);
         }},
        {"32-bit bitmap",
         [] {
             const Picture p = sample(9, 5, true);
             return icon_bitmap_from_rgba(p.rgba.data(), 9, 5);
         }},
        {"8-bit bitmap with a cursor hotspot",
         [] {
             // The header's height of 4 counts the 2 colour rows and the 2 mask rows, so the
             // picture is 6 by 2.
             Bytes b = bitmap_header(6, 4, 8);
             for (int i = 0; i < 256; ++i) b.insert(b.end(), {uint8_t(i), uint8_t(255 - i), 7, 0});
             // Each pixel gets its own palette index, 0 to 201: (5, 1) stores 5 * 40 + 1. The mask
             // that follows makes column 2 transparent.
             append_rows(b, 6, 2, 8, [](int x, int y) { return uint32_t(x * 40 + y); });
             append_rows(b, 6, 2, 1, [](int x, int) { return x == 2 ? 1u : 0u; });
             // Gives up the smart pointer's ownership, since the document takes the image over;
             // otherwise it would be freed on return.
             IconImage *image = kept_image(b).release();
             image->ih.hs = IconHotspot{3, 1};
             return image;
         }},
        {"png",
         [] {
             const Picture p = sample(9, 5, true);
             return icon_png_from_rgba(p.rgba.data(), 9, 5, fake_codec());
         }},
        {"true-colour image",
         [] {
             const Picture p = sample(9, 5, true);
             return icon_rgba_from_rgba(p.rgba.data(), 9, 5);
         }},
    };
}

struct Target {
    const char *name;
    // colours matters only for a palette target; the others pass 0.
    int32_t kind, colours;
};
constexpr Target kTargets[] = {{"palette of 16", ICON_KIND_PALETTE, 16},
                               {"palette of 2", ICON_KIND_PALETTE, 2},
                               {"32-bit bitmap", ICON_KIND_BITMAP, 0},
                               {"png", ICON_KIND_PNG, 0},
                               {"true-colour image", ICON_KIND_RGBA, 0}};

class ChangeKind : public test_support::DocumentTest {
  protected:
    // Inserts after the last image, so the document owns the image until a test unlinks it.
    IconImage *add(IconImage *image) {
        EXPECT_TRUE(icon_insert_after(image, doc_.head.prev));
        return image;
    }
};

TEST_F(ChangeKind, OneStepAndItsRevertGivesTheExactBytesBack) {
    for (const Source &source : sources()) {
        for (const Target &target : kTargets) {
            SCOPED_TRACE(source.name + " to " + target.name);
            IconImage *image = add(source.make());
            const Snapshot before(image);
            int status = -1;
            // Rendered before the change, because the change replaces the data this picture comes
            // from.
            const Picture shown = render(image, &status, fake_codec());
            ASSERT_EQ(status, ICON_OK);

            ASSERT_EQ(
                icon_change_kind(image, target.kind, target.colours, fake_codec(), &doc_.history),
                ICON_OK);
            EXPECT_EQ(icon_kind(image), target.kind);
            EXPECT_EQ(steps(doc_.history), 1);
            EXPECT_STREQ(doc_.history.next->name, "change kind");
            // Byte 4 of the directory entry is the low byte of the hotspot's x, enough for small
            // values such as the cursor's 3.
            EXPECT_EQ(image->ih.hs.x, before.ih[4]);  // the hotspot stays
            // These pictures have at most 8 colours (the 8-bit one 6): only
            // the 2-colour palette loses any.
            if (target.colours != 2) {
                EXPECT_EQ(differ(shown, render(image, &status, fake_codec())), "");
            }

            // The same image object comes back, restored in place, so pointers to it stay valid
            // across a change and its revert.
            EXPECT_EQ(undo_revert(&doc_.history, 1), image);
            EXPECT_TRUE(Snapshot(image) == before);
            EXPECT_EQ(steps(doc_.history), 0);
            // Unlinking comes first, so the document's list never holds a freed image; the next
            // pair then starts with an empty history.
            icon_free(icon_unlink(image));
        }
    }
}

TEST_F(ChangeKind, RefusedChangesTouchNothing) {
    IconImage *palette = add(sources()[0].make());
    IconImage *png = add(sources()[3].make());
    // A palette image keeps its pixels in a matrix, whose sides end at 255, so this 256-pixel
    // width can exist as a bitmap but not as a palette image.
    IconImage *big = add([] {
        const Picture p = blank(256, 2);
        return icon_bitmap_from_rgba(p.rgba.data(), 256, 2);
    }());
    // A width of 0 leaves no picture to convert.
    IconImage *unreadable = add(kept_image(bitmap_header(0, 2, 32)).release());
    struct Row {
        const char *name;
        IconImage *image;
        int32_t kind, colours;
        const IconPngCodec *codec;
        int status;
    };
    // Each row breaks one condition and keeps the rest valid, so the status comes from that
    // condition. The colour limits are tested just outside, at 0 and 257; 256 itself is accepted.
    const Row rows[] = {
        {"no such kind", palette, 4, 16, fake_codec(), ICON_ERR_FORMAT},
        {"0 colours", palette, ICON_KIND_PALETTE, 0, nullptr, ICON_ERR_FORMAT},
        {"257 colours", palette, ICON_KIND_PALETTE, 257, nullptr, ICON_ERR_FORMAT},
        {"png without a codec", palette, ICON_KIND_PNG, 0, nullptr, ICON_ERR_FORMAT},
        {"a png source without a codec", png, ICON_KIND_BITMAP, 0, nullptr, ICON_ERR_FORMAT},
        {"256 pixels to a palette", big, ICON_KIND_PALETTE, 256, nullptr, ICON_ERR_FORMAT},
        {"no picture", unreadable, ICON_KIND_BITMAP, 0, nullptr, ICON_ERR_FORMAT},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const Snapshot before(r.image);
        EXPECT_EQ(icon_change_kind(r.image, r.kind, r.colours, r.codec, &doc_.history), r.status);
        EXPECT_TRUE(Snapshot(r.image) == before);
        EXPECT_EQ(steps(doc_.history), 0);
    }
    // A block cut short is not converted: its picture is not whole.
    Bytes cut = bitmap_header(4, 8, 32);
    // The picture is 4 by 4 at 32 bits, needing 64 bytes of colour after the 40-byte header.
    // Cutting at 60 leaves 20 of them: one row and one pixel.
    cut.resize(60, 0x40);
    IconImage *partial = add(kept_image(cut).release());
    const Snapshot before(partial);
    // The read error tells a shortened block apart from the format errors above.
    EXPECT_EQ(icon_change_kind(partial, ICON_KIND_PALETTE, 16, nullptr, &doc_.history),
              ICON_ERR_READ);
    EXPECT_TRUE(Snapshot(partial) == before);
}

TEST_F(ChangeKind, WithoutHistoryNothingIsRecorded) {
    IconImage *image = add(sources()[1].make());
    // A null history is allowed: the change still happens but cannot be reverted.
    EXPECT_EQ(icon_change_kind(image, ICON_KIND_PALETTE, 256, nullptr, nullptr), ICON_OK);
    EXPECT_EQ(icon_kind(image), ICON_KIND_PALETTE);
    EXPECT_EQ(steps(doc_.history), 0);
}

TEST_F(ChangeKind, EveryAllocationFailureLeavesImageAndHistoryAlone) {
    for (const Source &source : sources()) {
        for (const Target &target : kTargets) {
            SCOPED_TRACE(source.name + " to " + target.name);
            IconImage *image = add(source.make());
            // An older step, so that a failure that dropped or replaced it shows.
            ASSERT_TRUE(undo_record(&doc_.history, image, UNDO_CHANGE, "older"));
            const UndoStep *older = doc_.history.next;
            const Snapshot before(image);
            // Counted once the image and the older step exist, so only what a failed change leaves
            // behind can move the number.
            const long live = seam::live();
            int status = -1;
            // Every attempt works on the same image, so a failed one must leave it fit for the
            // next. The last attempt meets no failure, which is why status is ICON_OK afterwards.
            seam::for_each_failure(
                [&] {
                    status = icon_change_kind(image, target.kind, target.colours, fake_codec(),
                                              &doc_.history);
                },
                [&](long k) {
                    EXPECT_EQ(status, ICON_ERR_MEMORY) << k;
                    EXPECT_TRUE(Snapshot(image) == before) << k;
                    // Comparing the pointer as well as the count catches an older step that was
                    // swapped for another.
                    EXPECT_EQ(doc_.history.next, older) << k;
                    EXPECT_EQ(steps(doc_.history), 1) << k;
                    EXPECT_EQ(seam::live(), live) << k;
                });
            EXPECT_EQ(status, ICON_OK);
            // The older step plus the one change that succeeded; failed attempts add none.
            EXPECT_EQ(steps(doc_.history), 2);
            // Both steps belong to this image, so they go before it is freed, and the next pair
            // can again count from an empty history.
            undo_discard(&doc_.history, 0);
            icon_free(icon_unlink(image));
        }
    }
}

}  // namespace
