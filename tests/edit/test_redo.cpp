// Redo: the steps undone since the last new step, done again. Each kind of
// step is checked on saved bytes (undo gives the file before the edit, redo
// the file after it, as often as the user goes back and forth); a new step
// drops what could be redone; and neither direction needs memory, so a
// history stays usable when the allocator refuses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../ico/kept_fixtures.hpp"
#include "alloc_seam.h"
#include "edit_support.h"
#include "iconlib.h"
#include "scratch_dir.hpp"

using edit_test::Doc;
using edit_test::history_length;
using edit_test::image_from_rows;

namespace {

// Files compared by size and first difference, not printed whole.
testing::AssertionResult same(const std::string &a, const std::string &b) {
    if (a == b) return testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return testing::AssertionFailure()
           << a.size() << " and " << b.size() << " bytes, first difference at " << at;
}

int redo_length(const UndoStep *history) {
    int n = 0;
    for (const UndoStep *s = history->redo; s != nullptr; s = s->next) ++n;
    return n;
}

// A 4-bit 6 x 6 palette image, a kept 32-bit bitmap and a kept PNG entry.
fixtures::Bytes three_kinds_file() {
    using namespace fixtures;
    return raw_ico(1, {raw_entry(bitmap_block(6, 6, 4), 6, 6),
                       raw_entry(bitmap_block(5, 5, 32), 5, 5), raw_entry(small_png(3, 3), 3, 3)});
}

class Redo : public ::testing::Test {
  protected:
    void SetUp() override {
        const fixtures::Bytes file = three_kinds_file();
        original_ = std::string(file.begin(), file.end());
        test_support::write_file(dir_.file("in.ico"), original_);
        ASSERT_EQ(ico_load(d_.get(), dir_.file("in.ico").c_str()), ICON_OK);
        ASSERT_EQ(icon_count(d_.head()), 3);
        // The first save writes the palette entry's refreshed headers; from
        // then on the bytes are the document's.
        original_ = saved();
    }

    // The bytes a save of the document writes now.
    std::string saved() {
        const std::string path = dir_.file("out.ico");
        EXPECT_EQ(ico_save(d_.get(), path.c_str()), ICON_OK);
        return test_support::read_file(path);
    }

    test_support::ScratchDir dir_{"iconlib-redo"};
    Doc d_;
    std::string original_;
};

struct StepCase {
    const char *label;
    std::function<int(Doc &)> edit;  // 1 when it recorded its step
};

const std::vector<StepCase> &step_cases() {
    static const std::vector<StepCase> cases = {
        {"icon_draw",
         [](Doc &d) {
             return icon_draw(d.at(0), 1, 2, d.at(0)->pixel.cols[1][2] ^ 1, d.history());
         }},
        {"undo_draw", [](Doc &d) { return undo_draw(d.history(), d.at(0), 0, 5, ~3); }},
        {"icon_flood 4",
         [](Doc &d) {
             icon_flood(d.at(0), 0, 0, 9, 0, d.history());
             return 1;
         }},
        {"icon_flood 8",
         [](Doc &d) {
             icon_flood(d.at(0), 3, 3, ~2, 1, d.history());
             return 1;
         }},
        {"icon_replace_colour",
         [](Doc &d) {
             icon_replace_colour(d.at(0), d.at(0)->pixel.cols[2][2], 1, d.history());
             return 1;
         }},
        {"undo_palette_colour",
         [](Doc &d) { return undo_palette_colour(d.history(), d.at(0), 3, 0x00ABCDEFu); }},
        {"undo_add",
         [](Doc &d) {
             IconImage *image = image_from_rows({"012", "3a1"}, 4);
             if (undo_add(d.history(), image, d.at(0)) == 1) return 1;
             icon_free(image);
             return 0;
         }},
        {"icon_delete", [](Doc &d) { return icon_delete(d.at(1), d.history(), "delete"); }},
        {"icon_delete first", [](Doc &d) { return icon_delete(d.at(0), d.history(), "delete"); }},
        {"icon_replace_contents",
         [](Doc &d) {
             return icon_replace_contents(d.at(2), image_from_rows({"1b", "22"}, 2), d.history(),
                                          "replace") != nullptr
                        ? 1
                        : 0;
         }},
        {"icon_translate", [](Doc &d) { return icon_translate(d.at(0), 2, -1, 1, d.history()); }},
        {"icon_reflect",
         [](Doc &d) { return icon_reflect(d.at(0), REFLECT_DIAGONAL, 1, d.history()); }},
        {"icon_rotate", [](Doc &d) { return icon_rotate(d.at(0), 1, 1, d.history()); }},
        {"undo_resample",
         [](Doc &d) {
             IconImage *source = image_from_rows({"0123", "1230", "2301"}, 4);
             const int recorded = undo_resample(d.history(), d.at(0), source, "resample");
             icon_free(source);
             return recorded;
         }},
        {"icon_change_kind to palette",
         [](Doc &d) {
             return icon_change_kind(d.at(1), ICON_KIND_PALETTE, 16, nullptr, d.history()) ==
                            ICON_OK
                        ? 1
                        : 0;
         }},
        {"icon_change_kind to bitmap",
         [](Doc &d) {
             return icon_change_kind(d.at(0), ICON_KIND_BITMAP, 0, nullptr, d.history()) == ICON_OK
                        ? 1
                        : 0;
         }},
    };
    return cases;
}

// Back and forth over one step of every kind, on the saved bytes; with a step
// already in the history below it, which neither direction may touch.
TEST_F(Redo, UndoAndRedoOfEveryKindOfStepGiveTheBytesBeforeAndAfter) {
    for (const StepCase &c : step_cases()) {
        SCOPED_TRACE(c.label);
        SetUp();
        ASSERT_EQ(icon_draw(d_.at(0), 5, 5, 2, d_.history()), 1);
        const std::string before = saved();
        ASSERT_EQ(c.edit(d_), 1);
        ASSERT_EQ(history_length(d_.history()), 2);
        const std::string after = saved();
        ASSERT_FALSE(same(after, before));
        for (int round = 0; round < 2; ++round) {
            EXPECT_NE(undo_revert(d_.history(), 1), nullptr);
            EXPECT_TRUE(same(saved(), before)) << "undo, round " << round;
            EXPECT_EQ(redo_length(d_.history()), 1);
            EXPECT_NE(undo_redo(d_.history(), 1), nullptr);
            EXPECT_TRUE(same(saved(), after)) << "redo, round " << round;
            EXPECT_EQ(redo_length(d_.history()), 0);
            EXPECT_EQ(history_length(d_.history()), 2);
        }
        EXPECT_EQ(undo_redo(d_.history(), 1), nullptr) << "nothing is left to redo";
        EXPECT_TRUE(same(saved(), after));
        // All the way down and up again in one call each.
        undo_revert(d_.history(), 5);
        EXPECT_TRUE(same(saved(), original_));
        undo_redo(d_.history(), 5);
        EXPECT_TRUE(same(saved(), after));
        d_.reset();
    }
}

TEST_F(Redo, TheSelectionIsTheImageEachRedoneStepSets) {
    IconImage *first = d_.at(0);
    IconImage *second = d_.at(1);
    ASSERT_EQ(icon_draw(first, 0, 0, 3, d_.history()), 1);
    ASSERT_EQ(icon_delete(second, d_.history(), "delete"), 1);
    IconImage *added = image_from_rows({"1"});
    ASSERT_EQ(undo_add(d_.history(), added, d_.head()), 1);
    EXPECT_EQ(undo_revert(d_.history(), 3), first);
    IconImage *after_second = second->next;
    EXPECT_EQ(undo_redo(d_.history(), 1), first) << "the changed image";
    EXPECT_EQ(undo_redo(d_.history(), 1), after_second) << "the neighbour of the removed image";
    EXPECT_EQ(undo_redo(d_.history(), 1), added) << "the same record, back in the list";
    EXPECT_EQ(d_.at(0), added);
    EXPECT_EQ(undo_redo(d_.history(), 0), nullptr);
}

TEST_F(Redo, ANewStepDropsTheRedoListAndFreesWhatItHeld) {
    const long live = seam::live();
    ASSERT_EQ(icon_draw(d_.at(0), 0, 0, 3, d_.history()), 1);
    IconImage *added = image_from_rows({"12", "21"});
    ASSERT_EQ(undo_add(d_.history(), added, d_.head()), 1);
    ASSERT_EQ(icon_delete(d_.at(2), d_.history(), "delete"), 1);
    const std::string all_three = saved();
    undo_revert(d_.history(), 3);
    ASSERT_EQ(redo_length(d_.history()), 3);
    // Partly forward again, then something new: the rest cannot be redone.
    undo_redo(d_.history(), 1);
    ASSERT_EQ(icon_rotate(d_.at(0), 2, 0, d_.history()), 1);
    EXPECT_EQ(redo_length(d_.history()), 0);
    EXPECT_EQ(history_length(d_.history()), 2);
    EXPECT_EQ(undo_redo(d_.history(), 3), nullptr);
    EXPECT_FALSE(same(saved(), all_three));
    undo_revert(d_.history(), 2);
    EXPECT_TRUE(same(saved(), original_));
    // What the redo list held (the added image among it) is freed; the two
    // undone steps wait on the redo list until the discard.
    undo_discard(d_.history(), 0);
    EXPECT_EQ(redo_length(d_.history()), 0);
    EXPECT_EQ(seam::live(), live);
}

TEST_F(Redo, UndoAndRedoNeedNoMemory) {
    ASSERT_EQ(icon_draw(d_.at(0), 0, 0, 3, d_.history()), 1);
    ASSERT_EQ(icon_change_kind(d_.at(1), ICON_KIND_PALETTE, 8, nullptr, d_.history()), ICON_OK);
    ASSERT_EQ(icon_delete(d_.at(2), d_.history(), "delete"), 1);
    IconImage *added = image_from_rows({"1"});
    ASSERT_EQ(undo_add(d_.history(), added, d_.head()), 1);
    const std::string after = saved();
    {
        seam::FailAfter none(0);
        EXPECT_NE(undo_revert(d_.history(), 2), nullptr);
        EXPECT_NE(undo_redo(d_.history(), 1), nullptr);
        EXPECT_NE(undo_revert(d_.history(), 4), nullptr);
        EXPECT_NE(undo_redo(d_.history(), 4), nullptr);
        EXPECT_FALSE(seam::fired()) << "undo or redo asked for memory";
    }
    EXPECT_TRUE(same(saved(), after));
    undo_revert(d_.history(), 4);
    EXPECT_TRUE(same(saved(), original_));
}

// A new edit that cannot have its step (at every allocation it makes) drops
// the redo list, as any new step does, and leaves the undo list whole: the
// document undoes to the file as loaded, and nothing leaks.
TEST_F(Redo, AFailedNewStepLeavesTheHistoryUsable) {
    ASSERT_EQ(icon_draw(d_.at(0), 0, 0, 3, d_.history()), 1);
    ASSERT_EQ(icon_reflect(d_.at(0), REFLECT_LEFT_RIGHT, 0, d_.history()), 1);
    ASSERT_EQ(icon_rotate(d_.at(0), 1, 0, d_.history()), 1);
    undo_revert(d_.history(), 1);
    const std::string two = saved();
    const long live = seam::live();
    const long allocations = seam::for_each_failure(
        [&] { icon_draw(d_.at(0), 4, 4, d_.at(0)->pixel.cols[4][4] ^ 2, d_.history()); },
        [&](long k) {
            SCOPED_TRACE(testing::Message() << "allocation " << k << " refused");
            EXPECT_EQ(history_length(d_.history()), 2);
            EXPECT_EQ(redo_length(d_.history()), 0);
            EXPECT_TRUE(same(saved(), two));
            // The rotation done and undone again, for the next round.
            EXPECT_EQ(icon_rotate(d_.at(0), 1, 0, d_.history()), 1);
            EXPECT_NE(undo_revert(d_.history(), 1), nullptr);
            EXPECT_EQ(seam::live(), live) << "blocks leaked";
        });
    EXPECT_GT(allocations, 0);
    EXPECT_EQ(history_length(d_.history()), 3);
    undo_revert(d_.history(), 3);
    EXPECT_TRUE(same(saved(), original_));
}

}  // namespace
