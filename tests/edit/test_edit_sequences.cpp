// Long seeded random sequences of every kind of edit with undo and redo steps
// in between. Before and after each edit the whole document is snapshotted;
// after each undo the document must equal the snapshot taken before the
// undone edit, after each redo the one taken after the redone edit. The
// history fills up past its limit of 100, so the oldest snapshots drop with
// the oldest steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <random>
#include <utility>
#include <vector>

#include "alloc_seam.h"
#include "edit_support.h"
#include "iconlib.h"

using edit_test::Doc;
using edit_test::history_length;
using edit_test::ImageState;
using edit_test::snapshot;

namespace {

using Snapshot = std::vector<ImageState>;

// Keeps a model of the history beside the document and holds the library to it. snapshots_ and
// afters_ run parallel to the undo list and redo_ to the redo list: edit_once adds an entry,
// undo_some moves entries over to redo_, and redo_some moves them back. run picks among the three
// and checks that both lists have the model's lengths.
class Sequence {
  public:
    // A seed replays the same sequence within one build only: the standard leaves open how the
    // distribution maps the generator's output and in what order several pick calls in one
    // argument list are evaluated.
    explicit Sequence(uint32_t seed) : rng_(seed) {}

    void run(int edits) {
        for (int n = 0; n < edits; ++n) {
            const int32_t roll = pick(0, 99);
            // A roll of 0-21 undoes and 22-31 redoes. With nothing to undo, a low roll falls
            // through to the redo test, so 10 redoes if it can and edits otherwise.
            if (roll < 22 && !snapshots_.empty()) {
                undo_some();
            } else if (roll < 32 && !redo_.empty()) {
                redo_some();
            } else {
                edit_once();
            }
            ASSERT_EQ(history_length(d_.history()), static_cast<int>(snapshots_.size()));
            ASSERT_EQ(redo_length(), static_cast<int>(redo_.size()));
            // A failed ASSERT inside undo_some or redo_some returns from that method only. Without
            // this check the loop would go on with a model that no longer matches the document.
            if (::testing::Test::HasFatalFailure()) return;
        }
        // Then undo all that is left, one step or a few at a time.
        while (!snapshots_.empty() && !::testing::Test::HasFatalFailure()) undo_some();
        // The document itself need not be empty here: steps dropped at the limit cannot be undone,
        // so it ends at the oldest snapshot still held.
        EXPECT_EQ(d_.newest(), nullptr);
    }

    int longest_history() const { return longest_; }
    int undone() const { return undone_; }
    int redone() const { return redone_; }

  private:
    int redo_length() {
        int n = 0;
        for (const UndoStep *s = d_.history()->redo; s != nullptr; s = s->next) ++n;
        return n;
    }

    int32_t pick(int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng_);
    }
    // Masked colour c is stored as ~c, so -1 is masked 0 and -3 is masked 2. Seven values make
    // equal neighbours common, which gives fills and replacements something to match.
    int32_t pick_value() { return pick(-3, 3); }  // masked colours 0-2, opaque 0-3

    IconImage *random_new_image() {
        const int32_t w = pick(1, 20);
        // Odd rotations and two of the reflections succeed on square images only, so a third of
        // the images are forced square.
        const int32_t h = pick(0, 2) == 0 ? w : pick(1, 20);  // often square
        IconImage *image = icon_new(w, h, pick(0, 6));
        palette_grayscale(image->palette);
        for (int32_t x = 0; x < w; ++x)
            for (int32_t y = 0; y < h; ++y) image->pixel.cols[x][y] = pick_value();
        // Images are at most 20 pixels wide, so the hotspot usually lies outside the picture.
        image->ih.hs =
            IconHotspot{static_cast<uint16_t>(pick(0, 65535)), static_cast<uint16_t>(pick(0, 30))};
        image->bmih.biBitCount = static_cast<uint16_t>(pick(1, 8));
        return image;
    }

    // The head or an image of the list, for undo_add's `after`.
    IconImage *random_place() {
        const int32_t count = icon_count(d_.head());
        // -1 stands for the head, which puts the new image first. In an empty list the range is -1
        // to -1, so the head is the only choice.
        const int32_t n = pick(-1, count - 1);
        return n < 0 ? d_.head() : d_.at(n);
    }

    // One quarter of the offsets span the whole int32_t range, one quarter are multiples of 20 up
    // to 60 either way, and half lie within 30, which still exceeds the largest image side.
    int32_t random_offset() {
        switch (pick(0, 3)) {
            case 0:
                return pick(INT32_MIN, INT32_MAX);
            case 1:
                return pick(-3, 3) * 20;
            default:
                return pick(-30, 30);
        }
    }

    void edit_once() {
        const Snapshot before = snapshot(d_.doc);
        const UndoStep *newest = d_.newest();
        const int32_t count = icon_count(d_.head());
        IconImage *image = count > 0 ? d_.at(pick(0, count - 1)) : nullptr;
        UndoStep *h = d_.history();
        // An empty document can only be added to. Kinds 9 and 10 both reach the default case, so
        // replacing contents is drawn twice as often as any other edit.
        const int kind = image == nullptr ? 5 : pick(0, 10);
        switch (kind) {
            case 0: {
                const int32_t x = pick(0, image->pixel.width - 1);
                const int32_t y = pick(0, image->pixel.height - 1);
                if (pick(0, 1))
                    EXPECT_EQ(icon_draw(image, x, y, pick_value(), h), 1);
                else
                    EXPECT_EQ(undo_draw(h, image, x, y, pick_value()), 1);
                break;
            }
            case 1:
                icon_flood(image, pick(0, image->pixel.width - 1), pick(0, image->pixel.height - 1),
                           pick_value(), pick(0, 1), h);
                break;
            case 2:
                icon_replace_colour(image, pick_value(), pick_value(), h);
                break;
            case 3:
                // Without entries the range would be 0 to -1, which the distribution does not
                // allow. The edit is then skipped and counts as one that recorded nothing.
                if (image->palette.count > 0) {
                    const int32_t index = pick(0, image->palette.count - 1);
                    const auto colour = static_cast<uint32_t>(pick(INT32_MIN, INT32_MAX));
                    EXPECT_EQ(undo_palette_colour(h, image, index, colour), 1);
                }
                break;
            case 4:
                // After this call image is out of the list and belongs to the step. The name is a
                // literal because the step holds the pointer and not a copy of the text.
                EXPECT_EQ(icon_delete(image, h, "delete"), 1);
                break;
            case 5: {
                IconImage *added = random_new_image();
                // A refused addition leaves the image with the caller, and without the free it
                // would show in the live count at the end of the test.
                if (undo_add(h, added, random_place()) != 1) icon_free(added);
                break;
            }
            case 6:
                EXPECT_EQ(icon_translate(image, random_offset(), random_offset(), pick(0, 1), h),
                          1);
                break;
            case 7: {
                // Modes 0 and 5 lie just outside the valid range and must be refused. Modes 1 and
                // 2 take any shape, 3 and 4 only a square.
                const int mode = pick(0, 5);
                const bool ok = mode >= 1 && mode <= 4 &&
                                (mode <= 2 || image->pixel.width == image->pixel.height);
                EXPECT_EQ(icon_reflect(image, mode, pick(0, 1), h), ok ? 1 : 0);
                break;
            }
            case 8: {
                const int32_t turns = pick(0, 3) == 0 ? pick(INT32_MIN, INT32_MAX) : pick(-9, 9);
                // The low bit gives the parity of negative turns too: -3 & 1 is 1. An odd number
                // of quarter turns is accepted only for a square image.
                const bool odd = (turns & 1) != 0;
                const bool ok = !odd || image->pixel.width == image->pixel.height;
                EXPECT_EQ(icon_rotate(image, turns, pick(0, 1), h), ok ? 1 : 0);
                break;
            }
            default:
                EXPECT_EQ(icon_replace_contents(image, random_new_image(), h, "replace"), image);
                break;
        }
        // The pointer shows whether a step was recorded. The length would not, because at the
        // limit it stays at 100 when a new step pushes out the oldest.
        if (d_.newest() != newest) {
            snapshots_.push_back(before);
            afters_.push_back(snapshot(d_.doc));
            if (snapshots_.size() > UNDO_LIMIT) {
                snapshots_.pop_front();
                afters_.pop_front();
            }
            EXPECT_EQ(d_.history()->redo, nullptr) << "a new step drops the redo list";
            redo_.clear();
        } else {
            // An edit refused before it asked for a step keeps the redo list.
            if (d_.history()->redo == nullptr) redo_.clear();
            // With a history given, an edit that records nothing changes
            // nothing (a refused rotation, an addition to a full list).
            EXPECT_EQ(snapshot(d_.doc), before) << "edit " << kind << " changed without a step";
        }
        longest_ = std::max(longest_, history_length(d_.history()));
    }

    void undo_some() {
        const auto available = static_cast<int32_t>(snapshots_.size());
        // Three times in four a single step is undone, otherwise two to four, capped at what the
        // history holds.
        const int32_t k = std::min(available, pick(0, 3) == 0 ? pick(2, 4) : 1);
        IconImage *selection = undo_revert(d_.history(), static_cast<uint32_t>(k));
        EXPECT_NE(selection, nullptr);
        for (int32_t n = 0; n < k; ++n) {
            redo_.push_back({snapshots_.back(), afters_.back()});
            snapshots_.pop_back();
            afters_.pop_back();
        }
        // With steps A, B and C, undoing two pushes C and then B, so the back of redo_ is B and
        // the document must look as it did before B.
        ASSERT_EQ(snapshot(d_.doc), redo_.back().first)
            << "after undoing " << k << " steps, " << undone_ << " undone before";
        undone_ += k;
    }

    void redo_some() {
        const auto available = static_cast<int32_t>(redo_.size());
        const int32_t k = std::min(available, pick(0, 3) == 0 ? pick(2, 4) : 1);
        IconImage *selection = undo_redo(d_.history(), static_cast<uint32_t>(k));
        EXPECT_NE(selection, nullptr);
        for (int32_t n = 0; n < k; ++n) {
            snapshots_.push_back(redo_.back().first);
            afters_.push_back(redo_.back().second);
            redo_.pop_back();
        }
        // Redoing those two takes B and then C from the back of redo_, so the document must match
        // the state after C.
        ASSERT_EQ(snapshot(d_.doc), afters_.back())
            << "after redoing " << k << " steps, " << redone_ << " redone before";
        redone_ += k;
    }

    std::mt19937 rng_;
    Doc d_;
    std::deque<Snapshot> snapshots_;  // one per step in the history, oldest first
    std::deque<Snapshot> afters_;     // the document after each of those steps
    // Before and after each step on the redo list, the next to redo last.
    std::vector<std::pair<Snapshot, Snapshot>> redo_;
    int longest_ = 0;
    // Both totals count steps, not calls, and undone_ includes the final unwinding in run.
    int undone_ = 0;
    int redone_ = 0;
};

TEST(EditSequences, EveryUndoAndRedoGivesBackTheDocumentBeforeAndAfterTheEdit) {
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 20240611u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        // Read before the Sequence exists and compared after its scope closes, so the destructor
        // of the document has run by then.
        const long live = seam::live();
        {
            Sequence s(seed);
            s.run(3000);
            EXPECT_EQ(s.longest_history(), UNDO_LIMIT) << "the history should reach its limit";
            // Roughly 3000 x 0.22 calls of 1.5 steps on average give about 990 undone steps. Redo
            // has a much lower floor because a newly recorded edit empties the redo list.
            EXPECT_GT(s.undone(), 500);
            EXPECT_GT(s.redone(), 50);
        }
        EXPECT_EQ(seam::live(), live) << "the document reset leaves nothing behind";
    }
}

}  // namespace
