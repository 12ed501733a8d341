// Adding, deleting and replacing whole images, with and without a history.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc_seam.h"
#include "edit_support.h"
#include "iconlib.h"

using edit_test::Doc;
using edit_test::history_length;
using edit_test::image_from_rows;
using edit_test::rows_of;
using edit_test::snapshot;
using edit_test::state_of;
using Rows = std::vector<std::string>;

namespace {

// A document holding n one-pixel images, pixel value = position.
void fill_list(Doc &d, int n) {
    for (int i = 0; i < n; ++i) {
        IconImage *image = icon_new(1, 1, 0);
        image->pixel.cols[0][0] = i;
        d.append(image);
    }
}

TEST(UndoAdd, LinksAfterTheGivenImageAndRecordsAdd) {
    Doc d;
    fill_list(d, 2);
    IconImage *first = d.at(0);
    IconImage *added = image_from_rows({"7"});
    ASSERT_EQ(undo_add(d.history(), added, first), 1);
    EXPECT_EQ(d.at(1), added);
    EXPECT_EQ(icon_count(d.head()), 3);
    ASSERT_EQ(history_length(d.history()), 1);
    EXPECT_EQ(d.newest()->kind, UNDO_ADD);
    EXPECT_STREQ(d.newest()->name, "add");
    EXPECT_EQ(d.newest()->image, added);
    // An addition needs no saved copy: undoing it only takes the image out of the list, and the
    // step already points to that image.
    EXPECT_EQ(d.newest()->saved, nullptr);
}

TEST(UndoAdd, FullListRefusesAndRecordsNothing) {
    Doc d;
    // The list is filled to the limit itself, so the next addition is the first that must be
    // refused.
    fill_list(d, ICON_MAX_IMAGES);
    const auto before = snapshot(d.doc);
    IconImage *extra = image_from_rows({"9"});
    EXPECT_EQ(undo_add(d.history(), extra, d.head()), 0);
    EXPECT_EQ(snapshot(d.doc), before);
    EXPECT_EQ(d.newest(), nullptr);
    icon_free(extra);  // still the caller's
}

TEST(UndoAdd, TheHundredAndTwentySixthImageIsAddedAndUndoFreesIt) {
    Doc d;
    fill_list(d, ICON_MAX_IMAGES - 1);
    const auto before = snapshot(d.doc);
    // Counted before the extra image is made, so the final comparison covers both the image and
    // the step that recorded it.
    const long live = seam::live();
    IconImage *extra = image_from_rows({"9"});
    ASSERT_EQ(undo_add(d.history(), extra, d.at(10)), 1);
    EXPECT_EQ(icon_count(d.head()), ICON_MAX_IMAGES);
    EXPECT_EQ(d.at(11), extra);
    // Read while the extra image is still linked, since undo takes it out of the list and its
    // neighbour is what undo_revert must return.
    IconImage *after_extra = extra->next;
    EXPECT_EQ(undo_revert(d.history(), 1), after_extra) << "the image after the added one";
    EXPECT_EQ(snapshot(d.doc), before);
    // The image waits on the redo list until a new step or a discard.
    undo_redo_discard(d.history());
    EXPECT_EQ(seam::live(), live) << "undoing the addition frees the image";
}

TEST(UndoAdd, FailedRecordingTakesTheImageOutAgain) {
    Doc d;
    fill_list(d, 2);
    const auto before = snapshot(d.doc);
    IconImage *extra = image_from_rows({"9"});
    {
        // Refuses allocations from the first one on. The image is built before this guard, because
        // its own allocation would be refused too.
        seam::FailAfter none(0);
        EXPECT_EQ(undo_add(d.history(), extra, d.head()), 0);
    }
    EXPECT_EQ(snapshot(d.doc), before);
    EXPECT_EQ(d.newest(), nullptr);
    // A failed addition does not take ownership, so the caller frees the image just as after a
    // refusal on a full list.
    icon_free(extra);
}

// Deleting with a history hands the image to the step; one undo puts that
// same record back where it stood, first, middle or last.
TEST(Delete, WithHistoryUndoPutsTheImageBackInPlace) {
    for (int position : {0, 2, 4}) {
        SCOPED_TRACE(position);
        Doc d;
        fill_list(d, 5);
        const auto before = snapshot(d.doc);
        IconImage *victim = d.at(position);
        // Read before the deletion, while the victim is still linked. For position 0 this is the
        // list head, which lets the step describe a place at the front as well.
        IconImage *previous = victim->prev;
        // A named array gives the text one address, so the comparison with the step's name below
        // checks that the pointer itself was kept. Two equal literals need not share an address.
        static const char kName[] = "delete icon";
        ASSERT_EQ(icon_delete(victim, d.history(), kName), 1);
        EXPECT_EQ(icon_count(d.head()), 4);
        for (int i = 0; i < 4; ++i) EXPECT_NE(d.at(i), victim);
        ASSERT_EQ(history_length(d.history()), 1);
        EXPECT_EQ(d.newest()->kind, UNDO_DELETE);
        EXPECT_EQ(d.newest()->name, kName);
        // In a deletion step, image is the neighbour after which the victim goes back, and saved
        // is the victim itself and not a copy.
        EXPECT_EQ(d.newest()->image, previous);
        EXPECT_EQ(d.newest()->saved, victim);
        // Getting the same record back means that pointers to the image held from before the
        // deletion are valid again.
        EXPECT_EQ(undo_revert(d.history(), 1), victim);
        EXPECT_EQ(snapshot(d.doc), before);
    }
}

TEST(Delete, DiscardingTheStepFreesTheImage) {
    Doc d;
    fill_list(d, 2);
    const long live = seam::live();
    ASSERT_EQ(icon_delete(d.at(0), d.history(), "delete"), 1);
    undo_discard(d.history(), 0);
    // The step's own record is allocated and freed between the two counts and cancels out. The
    // images of fill_list have no palette entries, so there is no palette block to count.
    EXPECT_EQ(seam::live(), live - 3) << "record, matrix column array and block";
}

TEST(Delete, WithoutHistoryFreesTheImage) {
    Doc d;
    fill_list(d, 3);
    IconImage *keep0 = d.at(0);
    IconImage *keep2 = d.at(2);
    const long live = seam::live();
    EXPECT_EQ(icon_delete(d.at(1), nullptr, "delete"), 1);
    EXPECT_EQ(seam::live(), live - 3);
    EXPECT_EQ(icon_count(d.head()), 2);
    EXPECT_EQ(d.at(0), keep0);
    EXPECT_EQ(d.at(1), keep2);
    // Both directions are checked, because a walk along next alone would not notice a stale prev
    // link.
    EXPECT_EQ(keep0->next, keep2);
    EXPECT_EQ(keep2->prev, keep0);
}

TEST(Delete, NullAndTheListHeadAreRefusedBeforeRecording) {
    Doc d;
    fill_list(d, 2);
    const auto before = snapshot(d.doc);
    // The cast gives both elements of the braced list the same type, which the loop needs. Refusal
    // must not depend on whether there is a history to record in.
    for (UndoStep *history : {d.history(), static_cast<UndoStep *>(nullptr)}) {
        EXPECT_EQ(icon_delete(nullptr, history, "delete"), 0);
        EXPECT_EQ(icon_delete(d.head(), history, "delete"), 0);
    }
    EXPECT_EQ(d.newest(), nullptr);
    EXPECT_EQ(snapshot(d.doc), before);
}

// The replacement's storage moves into the image; nothing is copied, and the
// image keeps its place, links and identity.
TEST(ReplaceContents, MovesTheReplacementsStorage) {
    for (bool with_history : {false, true}) {
        SCOPED_TRACE(with_history);
        Doc d;
        fill_list(d, 3);
        IconImage *image = d.at(1);
        IconImage *prev = image->prev;
        IconImage *next = image->next;
        IconImage *replacement = image_from_rows({"012", "210"}, 3);
        replacement->ih.Width = 3;
        replacement->bmih.biBitCount = 2;
        replacement->status = ICON_WARN_PALETTE;
        replacement->index = 5;  // stays the image's own
        // Both pointers are saved before the call, because the replacement record must not be read
        // once its contents have been taken over.
        int32_t **cols = replacement->pixel.cols;
        PaletteEntry *entries = replacement->palette.entries;
        // Counted with the replacement already built, so the difference shows only what the call
        // itself frees and allocates.
        const long live = seam::live();
        EXPECT_EQ(icon_replace_contents(image, replacement, with_history ? d.history() : nullptr,
                                        "replace image"),
                  image);
        EXPECT_EQ(image->pixel.cols, cols);
        EXPECT_EQ(image->palette.entries, entries);
        EXPECT_EQ(rows_of(image), (Rows{"012", "210"}));
        EXPECT_EQ(image->palette.count, 3);
        EXPECT_EQ(image->ih.Width, 3);
        EXPECT_EQ(image->bmih.biBitCount, 2);
        EXPECT_EQ(image->status, ICON_WARN_PALETTE);
        EXPECT_EQ(image->index, 0);
        EXPECT_EQ(image->prev, prev);
        EXPECT_EQ(image->next, next);
        EXPECT_EQ(d.at(1), image);
        // Without a history: the image's old matrix (2 blocks) and the
        // replacement record go, nothing new is allocated (a step would add
        // its own record and copy).
        if (!with_history) {
            EXPECT_EQ(seam::live(), live - 3);
        }
    }
}

TEST(ReplaceContents, OneUndoRestoresHeadersPaletteAndPixels) {
    Doc d;
    fill_list(d, 2);
    IconImage *image = d.append(image_from_rows({"01", "10"}, 2));
    image->ih.hs = IconHotspot{3, 4};
    image->bmih.biWidth = 2;
    const auto before = snapshot(d.doc);
    // The replacement differs in size (3 x 3 against 2 x 2) and in palette length (5 against 2),
    // so undo has to bring back the old dimensions and not just old values.
    IconImage *replacement = image_from_rows({"333", "333", "333"}, 5);
    ASSERT_EQ(icon_replace_contents(image, replacement, d.history(), "replace"), image);
    EXPECT_EQ(rows_of(image), (Rows{"333", "333", "333"}));
    EXPECT_EQ(undo_revert(d.history(), 1), image);
    EXPECT_EQ(snapshot(d.doc), before);
}

TEST(ReplaceContents, FailedRecordingLeavesBothUntouched) {
    Doc d;
    IconImage *image = d.append(image_from_rows({"01", "10"}, 2));
    IconImage *replacement = image_from_rows({"3"}, 4);
    const auto image_before = state_of(image);
    const auto replacement_before = state_of(replacement);
    {
        seam::FailAfter none(0);
        // Failure is reported as a null pointer, success as the image. The step has to be secured
        // before any storage moves, otherwise a refused allocation would leave the image changed
        // with nothing to undo it.
        EXPECT_EQ(icon_replace_contents(image, replacement, d.history(), "replace"), nullptr);
    }
    EXPECT_EQ(state_of(image), image_before);
    // The replacement must still own its matrix and palette, since the caller frees it as a
    // complete image.
    EXPECT_EQ(state_of(replacement), replacement_before);
    EXPECT_EQ(d.newest(), nullptr);
    icon_free(replacement);  // still the caller's
}

}  // namespace
