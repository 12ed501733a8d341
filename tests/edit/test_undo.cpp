#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc_seam.h"
#include "document_fixture.hpp"
#include "iconlib.h"
#include "scoped_document.hpp"

namespace {

class Undo : public test_support::DocumentTest {
  protected:
    IconImage *append(int32_t fill = 0) {
        IconImage *image = icon_new(2, 2, 2);
        pixel_matrix_fill(image->pixel, fill);
        EXPECT_TRUE(icon_insert_after(image, doc_.head.prev));
        return image;
    }
    std::vector<IconImage *> images() {
        std::vector<IconImage *> out;
        for (IconImage *i = doc_.head.next; i != &doc_.head; i = i->next) {
            EXPECT_EQ(i->next->prev, i);
            out.push_back(i);
        }
        return out;
    }
    std::vector<std::string> step_names() {
        std::vector<std::string> out;
        for (UndoStep *s = doc_.history.next; s; s = s->next) out.emplace_back(s->name);
        return out;
    }
    // Records a change of image, then sets its pixel (0, 0), as an edit would.
    void change(IconImage *image, int32_t value, const char *name = "change") {
        ASSERT_TRUE(undo_record(&doc_.history, image, UNDO_CHANGE, name));
        image->pixel.cols[0][0] = value;
    }
};

TEST_F(Undo, TheHistoryKeepsTheNewest100Steps) {
    IconImage *a = append();
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (int i = 0; i < 101; ++i) v.push_back("step " + std::to_string(i));
        return v;
    }();
    for (int i = 0; i < 100; ++i) change(a, i, names[i].c_str());
    EXPECT_EQ(step_names().size(), 100u);
    const long with_100 = seam::live();
    change(a, 100, names[100].c_str());
    const std::vector<std::string> kept = step_names();
    ASSERT_EQ(kept.size(), 100u);
    EXPECT_EQ(kept.front(), "step 100");
    EXPECT_EQ(kept.back(), "step 1");
    EXPECT_EQ(seam::live(), with_100) << "the oldest step and its copy were freed";
}

TEST_F(Undo, DiscardCounts) {
    EXPECT_EQ(undo_discard(&doc_.history, 0), 0);
    EXPECT_EQ(doc_.history.next, nullptr);
    EXPECT_EQ(undo_discard(nullptr, 0), 0);
    IconImage *a = append();
    for (int i = 0; i < 3; ++i) change(a, i);
    EXPECT_EQ(undo_discard(&doc_.history, -1), 0);
    EXPECT_EQ(step_names().size(), 3u);
    EXPECT_EQ(undo_discard(doc_.history.next, 1), 1);
    EXPECT_EQ(step_names().size(), 2u);
    EXPECT_EQ(undo_discard(&doc_.history, 5), 2);
    EXPECT_EQ(doc_.history.next, nullptr);
}

TEST_F(Undo, RevertOfNothingLeavesTheHistoryAlone) {
    EXPECT_EQ(undo_revert(&doc_.history, 3), nullptr);
    IconImage *a = append();
    change(a, 5);
    EXPECT_EQ(undo_revert(&doc_.history, 0), nullptr);
    EXPECT_EQ(step_names().size(), 1u);
    EXPECT_EQ(a->pixel.cols[0][0], 5);
}

TEST_F(Undo, RevertManyUndoesNewestFirstAndSelectsTheOldest) {
    IconImage *a = append(0);
    IconImage *b = append(0);
    // The oldest step names b, the newest a: the selection tells them apart.
    change(b, 1);
    change(a, 2);
    change(a, 3);
    EXPECT_EQ(undo_revert(&doc_.history, 5), b);
    EXPECT_EQ(doc_.history.next, nullptr);
    EXPECT_EQ(a->pixel.cols[0][0], 0);
    EXPECT_EQ(b->pixel.cols[0][0], 0);
}

TEST_F(Undo, TwoChangesUndoneOneAtATime) {
    IconImage *a = append(0);
    change(a, 1);
    change(a, 2);
    EXPECT_EQ(undo_revert(&doc_.history, 1), a);
    EXPECT_EQ(a->pixel.cols[0][0], 1);
    EXPECT_EQ(undo_revert(&doc_.history, 1), a);
    EXPECT_EQ(a->pixel.cols[0][0], 0);
}

TEST_F(Undo, UndoingAnAddSelectsANeighbour) {
    struct Case {
        int position;  // which of three images was added
        int selected;  // -1: the head
    };
    for (Case c : {Case{0, 1}, Case{1, 2}, Case{2, 1}}) {
        icon_doc_reset(&doc_, 1);
        std::vector<IconImage *> v{append(), append(), append()};
        ASSERT_TRUE(undo_record(&doc_.history, v[c.position], UNDO_ADD, "add"));
        IconImage *sel = undo_revert(&doc_.history, 1);
        EXPECT_EQ(sel, v[c.selected]) << c.position;
        EXPECT_EQ(images().size(), 2u);
    }
    icon_doc_reset(&doc_, 1);
    IconImage *only = append();
    ASSERT_TRUE(undo_record(&doc_.history, only, UNDO_ADD, "add"));
    IconImage *sel = undo_revert(&doc_.history, 1);
    EXPECT_EQ(sel, &doc_.head);
    EXPECT_EQ(sel->index, -1);
    EXPECT_TRUE(images().empty());
}

TEST_F(Undo, UndoingADeletePutsTheImageBackInItsPlace) {
    IconImage *a = append(1);
    IconImage *b = append(2);
    IconImage *c = append(3);
    for (IconImage *gone : {a, b}) {
        ASSERT_TRUE(undo_record(&doc_.history, gone, UNDO_DELETE, "delete"));
        ASSERT_EQ(icon_unlink(gone), gone);
    }
    EXPECT_EQ(images(), (std::vector<IconImage *>{c}));
    EXPECT_EQ(undo_revert(&doc_.history, 1), b);
    EXPECT_EQ(images(), (std::vector<IconImage *>{b, c}));
    EXPECT_EQ(undo_revert(&doc_.history, 1), a);
    EXPECT_EQ(images(), (std::vector<IconImage *>{a, b, c}));
    EXPECT_EQ(b->pixel.cols[1][1], 2);
}

TEST_F(Undo, ADeleteThatCannotGoBackIsFreedAndNeverSelected) {
    IconImage *first = append(7);
    change(first, 8);
    ASSERT_TRUE(undo_record(&doc_.history, first, UNDO_DELETE, "delete"));
    ASSERT_EQ(icon_unlink(first), first);
    // Fill the list behind the history's back: the removed image cannot return.
    for (int i = 0; i < ICON_MAX_IMAGES; ++i) append();
    EXPECT_EQ(undo_revert(&doc_.history, 1), nullptr);
    EXPECT_EQ(icon_count(&doc_.head), 126);
    // The older change step named the freed image: it went with it, so a
    // later undo cannot reach freed memory.
    EXPECT_EQ(doc_.history.next, nullptr);
    EXPECT_EQ(undo_revert(&doc_.history, 1), nullptr);
}

TEST_F(Undo, StepsBeyondTheCallThatNameALostImageGoToo) {
    IconImage *keep = append(1);
    change(keep, 5);  // oldest: names an image that stays
    IconImage *lost = append(2);
    change(lost, 9);
    IconImage *after = append(3);
    ASSERT_TRUE(undo_record(&doc_.history, after, UNDO_DELETE, "delete after"));
    ASSERT_EQ(icon_unlink(after), after);  // anchored on `lost`
    ASSERT_TRUE(undo_record(&doc_.history, lost, UNDO_DELETE, "delete"));
    ASSERT_EQ(icon_unlink(lost), lost);
    while (icon_count(&doc_.head) < ICON_MAX_IMAGES) append();
    EXPECT_EQ(undo_revert(&doc_.history, 1), nullptr);
    // The removal anchored on the lost image and the change of it are gone;
    // the change of the image that stayed can still be undone.
    ASSERT_NE(doc_.history.next, nullptr);
    EXPECT_EQ(doc_.history.next->image, keep);
    EXPECT_EQ(doc_.history.next->next, nullptr);
    EXPECT_EQ(undo_revert(&doc_.history, 1), keep);
    EXPECT_EQ(keep->pixel.cols[0][0], 1);
}

TEST_F(Undo, ADeleteThatCannotGoBackKeepsTheEarlierSelection) {
    IconImage *a = append();
    IconImage *b = append();
    ASSERT_TRUE(undo_record(&doc_.history, b, UNDO_DELETE, "delete"));
    ASSERT_EQ(icon_unlink(b), b);
    for (int i = 0; i < ICON_MAX_IMAGES - 1; ++i) append();
    IconImage *added = doc_.head.prev;  // the 126th image
    ASSERT_TRUE(undo_record(&doc_.history, a, UNDO_CHANGE, "change"));
    // Undo the change (selects a), then the delete, which finds the list full.
    EXPECT_EQ(undo_revert(&doc_.history, 2), a);
    EXPECT_EQ(doc_.head.prev, added);
}

// A removed image that cannot go back is lost, and so is every older step of
// the same call that needs it in the list: a change of it, its addition, the
// removal of the image that stood after it. Those steps are dropped without
// touching it, and it is freed once, never handed back.
TEST_F(Undo, OlderStepsNamingAnImageThatCannotGoBackAreDropped) {
    enum Older { kChangeOfIt, kAdditionOfIt, kRemovalAfterIt };
    for (Older older : {kChangeOfIt, kAdditionOfIt, kRemovalAfterIt}) {
        SCOPED_TRACE(older);
        icon_doc_reset(&doc_, 1);
        append(1);
        IconImage *lost = append(2);
        if (older == kChangeOfIt) change(lost, 9);
        if (older == kAdditionOfIt) {
            ASSERT_TRUE(undo_record(&doc_.history, lost, UNDO_ADD, "add"));
        }
        if (older == kRemovalAfterIt) {
            IconImage *after = append(3);
            ASSERT_TRUE(undo_record(&doc_.history, after, UNDO_DELETE, "delete"));
            ASSERT_EQ(icon_unlink(after), after);
        }
        ASSERT_TRUE(undo_record(&doc_.history, lost, UNDO_DELETE, "delete"));
        ASSERT_EQ(icon_unlink(lost), lost);
        while (icon_count(&doc_.head) < ICON_MAX_IMAGES) append();
        const std::vector<IconImage *> full = images();
        EXPECT_EQ(undo_revert(&doc_.history, 2), nullptr);
        EXPECT_EQ(images(), full);
        EXPECT_EQ(doc_.history.next, nullptr);
    }
}

TEST_F(Undo, UndoingAChangeKeepsTheImagesCurrentNeighbours) {
    IconImage *a = append(0);
    change(a, 9);
    IconImage *newcomer = icon_new(1, 1, 1);
    ASSERT_TRUE(icon_insert_after(newcomer, a));  // not recorded
    a->ih.hs.x = 12;
    EXPECT_EQ(undo_revert(&doc_.history, 1), a);
    EXPECT_EQ(a->pixel.cols[0][0], 0);
    EXPECT_EQ(a->ih.hs.x, 0);
    EXPECT_EQ(a->next, newcomer);
    EXPECT_EQ(a->prev, &doc_.head);
    EXPECT_EQ(a->index, 0);
    EXPECT_EQ(images(), (std::vector<IconImage *>{a, newcomer}));
}

TEST_F(Undo, RestoringAChangeNeedsNoMemory) {
    IconImage *a = append(0);
    change(a, 4);
    seam::FailAfter fail(0);
    EXPECT_EQ(undo_revert(&doc_.history, 1), a);
    EXPECT_EQ(a->pixel.cols[0][0], 0);
    EXPECT_EQ(a->palette.count, 2);
    EXPECT_FALSE(seam::fired());
}

TEST_F(Undo, RecordIsWholeOrNotAtAll) {
    IconImage *a = append(3);
    change(a, 4);
    UndoStep *newest = doc_.history.next;
    for (int32_t kind : {UNDO_ADD, UNDO_CHANGE, UNDO_DELETE}) {
        seam::for_each_failure(
            [&] {
                if (undo_record(&doc_.history, a, kind, "x")) {
                    EXPECT_FALSE(seam::fired());
                    // a is still linked: the step must not free it.
                    if (kind == UNDO_DELETE) doc_.history.next->saved = nullptr;
                    EXPECT_EQ(undo_discard(&doc_.history, 1), 1);
                }
            },
            [&](long) {
                EXPECT_EQ(doc_.history.next, newest);
                EXPECT_EQ(seam::live(), before_ + 4 + 5);  // the image, one change step
            });
    }
    EXPECT_EQ(undo_record(&doc_.history, a, 0, "bad kind"), 0);
    EXPECT_EQ(undo_record(&doc_.history, a, 4, "bad kind"), 0);
    EXPECT_EQ(doc_.history.next, newest);
}

}  // namespace
