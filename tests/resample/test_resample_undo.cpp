// Resampling as a recorded edit: one change step, undone in one go.

#include <gtest/gtest.h>

#include <vector>

#include "alloc_seam.h"
#include "iconlib.h"
#include "resample_support.hpp"
#include "scoped_document.hpp"

using namespace resample_test;

namespace {

// Both tests pass this same array, so the check on the step's name can compare with it directly.
const char kStepName[] = "resample";

// Puts a masked target in a document, keeps the source outside it, and works out the expected
// pixels with a plain icon_resample on a separate image. The tests then compare the recorded edit
// with that result.
class UndoResample : public ::testing::Test {
  protected:
    void SetUp() override {
        // release() ends the ImagePtr's ownership, since the image is linked into the document's
        // list below.
        target_ = make_image(4, 3, grey_ramp()).release();
        // ~0 is index 0 with the mask set, so all 12 pixels start masked, while three of the
        // source's four are not.
        set_pixels(*target_, std::vector<int32_t>(12, ~0));
        ASSERT_EQ(icon_insert_after(target_, &doc_.head), 1);
        source_ = make_image(2, 2, grey_ramp());
        set_pixels(*source_, {0, 255, ~128, 64});
        old_pixels_ = pixels(*target_);

        ImagePtr reference = make_image(4, 3, grey_ramp());
        icon_resample(reference.get(), source_.get());
        resampled_ = pixels(*reference);
        // If both results were equal, the tests could not tell an undone edit from one that never
        // happened.
        ASSERT_NE(resampled_, old_pixels_);
    }
    test_support::ScopedDocument scoped_;
    IconDocument &doc_ = scoped_.doc;
    IconImage *target_ = nullptr;
    ImagePtr source_;
    std::vector<int32_t> old_pixels_, resampled_;
};

}  // namespace

TEST_F(UndoResample, RecordsOneChangeAndOneUndoRestoresThePixels) {
    EXPECT_EQ(undo_resample(&doc_.history, target_, source_.get(), kStepName), 1);
    const UndoStep *step = doc_.history.next;
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->next, nullptr);
    EXPECT_EQ(step->kind, UNDO_CHANGE);
    EXPECT_EQ(step->image, target_);
    EXPECT_EQ(step->name, kStepName);
    EXPECT_EQ(pixels(*target_), resampled_);

    EXPECT_EQ(undo_revert(&doc_.history, 1), target_);
    EXPECT_EQ(pixels(*target_), old_pixels_);
    EXPECT_EQ(doc_.history.next, nullptr);
}

// Without memory for the step nothing changes; with the step recorded but
// no memory for a grid the target keeps its pixels and the step still
// restores them. Nothing leaks either way.
TEST_F(UndoResample, WithoutStorageChangesNothingOrStaysUndoable) {
    // Counted after SetUp, so the fixture's own images are part of the baseline.
    const long before = seam::live();
    int result = -1;
    bool unchanged_with_step = false;
    // Every run shares one target and history, so the check after a failed run must put both back
    // for the next.
    seam::for_each_failure(
        [&] { result = undo_resample(&doc_.history, target_, source_.get(), kStepName); },
        [&](long k) {
            if (result == 0) {
                EXPECT_EQ(doc_.history.next, nullptr) << k;
                EXPECT_EQ(pixels(*target_), old_pixels_) << k;
            } else {
                EXPECT_EQ(result, 1);
                ASSERT_NE(doc_.history.next, nullptr) << k;
                const std::vector<int32_t> now = pixels(*target_);
                EXPECT_TRUE(now == old_pixels_ || now == resampled_) << k;
                // Remembers that some failure struck after the step was recorded but before the
                // pixels changed; without such a run that case would go untested.
                unchanged_with_step = unchanged_with_step || now == old_pixels_;
                EXPECT_EQ(undo_revert(&doc_.history, 1), target_);
                EXPECT_EQ(pixels(*target_), old_pixels_) << k;
                // Until it is discarded, the undone step's storage would keep the live count above
                // the baseline.
                undo_redo_discard(&doc_.history);  // the undone step waits there for a redo
            }
            EXPECT_EQ(seam::live(), before) << k;
        });
    EXPECT_TRUE(unchanged_with_step);
    // The last run meets no failure and is not reverted, so its result and pixels are still in
    // place here.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(pixels(*target_), resampled_);
}
