// Running out of memory in every edit, one allocation at a time through the
// fault seam: the documented result, the image unchanged (or restorable by the
// step that was recorded), and no block left behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "edit_support.h"
#include "iconlib.h"

using edit_test::Doc;
using edit_test::history_length;
using edit_test::image_from_rows;
using edit_test::snapshot;
using edit_test::state_of;

namespace {

const std::vector<std::string> kPicture = {"00110", "01100", "11001", "10011"};

struct FailureCase {
    const char *label;
    // Runs the edit on the document's second image; 1 for done, 0 refused.
    std::function<int(Doc &, IconImage *)> op;
    // Translation and reflection record before they ask for the new matrix,
    // so a failure there leaves a step that restores the unchanged image.
    bool may_keep_step;
};

TEST(EditAllocationFailure, EachEditFailsCleanlyAtEveryAllocation) {
    IconImage *spare = nullptr;        // for undo_add: the caller's until added
    IconImage *replacement = nullptr;  // for icon_replace_contents
    const FailureCase cases[] = {
        {"icon_draw", [](Doc &d, IconImage *i) { return icon_draw(i, 1, 1, 7, d.history()); },
         false},
        {"undo_draw", [](Doc &d, IconImage *i) { return undo_draw(d.history(), i, 1, 1, 7); },
         false},
        {"undo_palette_colour",
         [](Doc &d, IconImage *i) { return undo_palette_colour(d.history(), i, 2, 0xFF00FF00u); },
         false},
        {"undo_add", [&](Doc &d, IconImage *i) { return undo_add(d.history(), spare, i); }, false},
        {"icon_delete", [](Doc &d, IconImage *i) { return icon_delete(i, d.history(), "delete"); },
         false},
        {"icon_replace_contents",
         [&](Doc &d, IconImage *i) {
             return icon_replace_contents(i, replacement, d.history(), "replace") == i ? 1 : 0;
         },
         false},
        {"icon_translate",
         [](Doc &d, IconImage *i) { return icon_translate(i, 2, -1, 1, d.history()); }, true},
        {"icon_reflect",
         [](Doc &d, IconImage *i) { return icon_reflect(i, REFLECT_TOP_BOTTOM, 1, d.history()); },
         true},
        {"icon_rotate half turn",
         [](Doc &d, IconImage *i) { return icon_rotate(i, 2, 1, d.history()); }, false},
        {"icon_rotate no turn",
         [](Doc &d, IconImage *i) { return icon_rotate(i, 4, 1, d.history()); }, false},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.label);
        const long live_at_start = seam::live();
        {
            Doc d;
            d.append(image_from_rows({"1"}));
            IconImage *image = d.append(image_from_rows(kPicture, 4));
            image->ih.hs = IconHotspot{1, 2};
            d.append(image_from_rows({"2"}));
            spare = image_from_rows({"33"});
            replacement = image_from_rows({"3", "3"}, 2);
            const auto before = snapshot(d.doc);
            const long live = seam::live();
            int result = -1;
            const long allocations = seam::for_each_failure(
                [&] { result = c.op(d, image); },
                [&](long k) {
                    SCOPED_TRACE(testing::Message() << "allocation " << k << " refused");
                    EXPECT_EQ(result, 0);
                    const int steps = history_length(d.history());
                    EXPECT_EQ(snapshot(d.doc), before);
                    if (steps > 0) {
                        EXPECT_TRUE(c.may_keep_step) << "a failed edit left a step";
                        EXPECT_EQ(steps, 1);
                        undo_revert(d.history(), 1);
                        EXPECT_EQ(snapshot(d.doc), before);
                        undo_redo_discard(d.history());  // where the undone step waits
                    }
                    EXPECT_EQ(seam::live(), live) << "blocks leaked";
                });
            EXPECT_GT(allocations, 0);
            EXPECT_EQ(result, 1) << "the edit succeeds once memory is there";
            EXPECT_EQ(history_length(d.history()), 1);
            if (std::string(c.label) != "undo_add") icon_free(spare);
            if (std::string(c.label) != "icon_replace_contents") icon_free(replacement);
        }
        EXPECT_EQ(seam::live(), live_at_start);
    }
}

// The replacement of colours goes ahead when its step cannot be recorded,
// and says so.
TEST(EditAllocationFailure, ReplaceColourReplacesWithoutAStep) {
    Doc d;
    IconImage *image = d.append(image_from_rows(kPicture, 4));
    const auto before = state_of(image);
    const long live = seam::live();
    int status = ICON_OK;
    const long allocations = seam::for_each_failure(
        [&] { status = icon_replace_colour(image, 1, ~3, d.history()); },
        [&](long) {
            EXPECT_EQ(status, ICON_ERR_MEMORY);
            EXPECT_EQ(d.newest(), nullptr);
            EXPECT_EQ(edit_test::rows_of(image),
                      (std::vector<std::string>{"00dd0", "0dd00", "dd00d", "d00dd"}));
            EXPECT_EQ(seam::live(), live);
            // Put the picture back for the next run (this step is dropped).
            icon_replace_colour(image, ~3, 1, d.history());
            undo_discard(d.history(), 0);
            EXPECT_EQ(state_of(image), before);
        });
    EXPECT_GT(allocations, 0);
    EXPECT_EQ(status, ICON_OK);
    EXPECT_EQ(history_length(d.history()), 1);
}

// A flood that runs out of frontier storage stops where it is: it has filled
// part of the region and nothing else, freed its frontiers, and the step
// recorded before it restores the image.
TEST(EditAllocationFailure, FloodStopsWhereItIsAndItsStepRestores) {
    for (int eight = 0; eight <= 1; ++eight) {
        SCOPED_TRACE(eight ? "8-connected" : "4-connected");
        Doc d;
        // A 64 x 64 picture of 0 with walls of 1 that leave long corridors,
        // so the fill runs through many generations.
        IconImage *image = d.append(icon_new(64, 64, 2));
        for (int32_t x = 4; x < 64; x += 8) {
            const bool gap_at_top = (x / 8) % 2 == 1;
            for (int32_t y = gap_at_top ? 1 : 0; y < (gap_at_top ? 64 : 63); ++y)
                image->pixel.cols[x][y] = 1;
        }
        const auto before = state_of(image);
        IconImage *reference = icon_dup(image);
        {
            Doc r;
            r.append(reference);
            icon_flood(reference, 0, 0, ~1, eight, r.history());
            const auto filled = state_of(reference, false);
            const long live = seam::live();
            int partial_fills = 0;
            int status = ICON_OK;
            seam::for_each_failure(
                [&] { status = icon_flood(image, 0, 0, ~1, eight, d.history()); },
                [&](long) {
                    // A fill cut short says so, as a step that failed to record does.
                    EXPECT_EQ(status, ICON_ERR_MEMORY);
                    const auto now = state_of(image);
                    if (d.newest() == nullptr) {
                        EXPECT_EQ(now, before) << "recording failed: nothing may change";
                    } else {
                        for (std::size_t p = 0; p < now.pixels.size(); ++p) {
                            if (now.pixels[p] == before.pixels[p]) continue;
                            ASSERT_EQ(now.pixels[p], ~1) << p;
                            ASSERT_EQ(filled.pixels[p], ~1) << "outside the region: " << p;
                        }
                        ++partial_fills;
                        EXPECT_EQ(undo_revert(d.history(), 1), image);
                        EXPECT_EQ(state_of(image), before);
                        undo_redo_discard(d.history());  // where the undone step waits
                    }
                    EXPECT_EQ(seam::live(), live);
                });
            EXPECT_GT(partial_fills, 10) << "the frontier should fail many times over";
            EXPECT_EQ(status, ICON_OK);
            auto done = state_of(image, false);
            EXPECT_EQ(done, filled);
        }
    }
}

}  // namespace
