// Drawing, flood fill, colour replacement and palette edits, and the step
// every undoable edit records before it changes anything.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "edit_support.h"
#include "iconlib.h"

using edit_test::Doc;
using edit_test::history_length;
using edit_test::image_from_rows;
using edit_test::rows_of;
using edit_test::state_of;
using Rows = std::vector<std::string>;

namespace {

// Pins the order of the table as pairs of column and row offsets. The first four entries alone are
// the 4-connected neighbours and all eight the 8-connected ones, so reordering them would change
// what a prefix of the table means.
TEST(FloodNeighbours, EdgeNeighboursFirstThenDiagonals) {
    const int32_t expected[8][2] = {{0, -1},  {1, 0},  {0, 1}, {-1, 0},
                                    {-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(FLOOD_NEIGHBOURS[k][0], expected[k][0]) << k;
        EXPECT_EQ(FLOOD_NEIGHBOURS[k][1], expected[k][1]) << k;
    }
}

// Each undoable edit of one image, applied to a 4 x 4 picture in a document.
struct ChangeCase {
    const char *label;
    // The callbacks must pass the document's history, since the test looks for the recorded step
    // there, and they check the edit's own return value where it has one.
    std::function<void(Doc &, IconImage *)> edit;
    const char *name;  // the step name the edit must record
};

// Lives as long as the program, as a step keeps the pointer to its name. Its single address also
// lets the test tell a held name from a copied one.
const char kCallerName[] = "caller's text";

// A new entry must really alter the 4 x 4 picture used below, because the test rejects an edit
// that leaves the image as it was. Drawing 3 at column 1, row 2, for example, replaces a 2.
std::vector<ChangeCase> change_cases() {
    return {
        {"icon_draw",
         [](Doc &d, IconImage *i) { EXPECT_EQ(icon_draw(i, 1, 2, 3, d.history()), 1); },
         "freehand draw"},
        {"undo_draw",
         [](Doc &d, IconImage *i) { EXPECT_EQ(undo_draw(d.history(), i, 1, 2, 3), 1); },
         "freehand draw"},
        {"icon_flood", [](Doc &d, IconImage *i) { icon_flood(i, 0, 0, 3, 0, d.history()); },
         "flood"},
        {"icon_replace_colour",
         [](Doc &d, IconImage *i) { icon_replace_colour(i, 0, 2, d.history()); }, "replace"},
        {"undo_palette_colour",
         [](Doc &d, IconImage *i) {
             EXPECT_EQ(undo_palette_colour(d.history(), i, 1, 0x01020304u), 1);
         },
         "change palette colour"},
        {"icon_replace_contents",
         [](Doc &d, IconImage *i) {
             // On success the call takes over the replacement, so the callback has nothing to
             // free.
             EXPECT_EQ(
                 icon_replace_contents(i, image_from_rows({"12", "21"}), d.history(), kCallerName),
                 i);
         },
         kCallerName},
        {"icon_translate",
         [](Doc &d, IconImage *i) { EXPECT_EQ(icon_translate(i, 1, 0, 1, d.history()), 1); },
         "translate"},
        {"icon_reflect",
         [](Doc &d, IconImage *i) {
             EXPECT_EQ(icon_reflect(i, REFLECT_LEFT_RIGHT, 1, d.history()), 1);
         },
         "reflect"},
        {"icon_rotate",
         [](Doc &d, IconImage *i) { EXPECT_EQ(icon_rotate(i, 1, 1, d.history()), 1); }, "rotate"},
    };
}

// The newest step names the image, holds a copy of it as it was before the
// edit, carries the edit's name, and one undo gives the image back.
TEST(EditSteps, EveryChangeRecordsItsKindAndNameBeforeChanging) {
    for (const ChangeCase &c : change_cases()) {
        SCOPED_TRACE(c.label);
        Doc d;
        IconImage *image = d.append(image_from_rows({"0011", "0012", "2200", "2100"}));
        // A hotspot other than zero puts header data at stake as well, so the saved copy and the
        // undo are checked on more than pixels.
        image->ih.hs = IconHotspot{1, 0};
        const auto before = state_of(image);
        c.edit(d, image);
        ASSERT_EQ(history_length(d.history()), 1);
        const UndoStep *step = d.newest();
        EXPECT_EQ(step->kind, UNDO_CHANGE);
        EXPECT_STREQ(step->name, c.name);
        if (std::strcmp(c.name, kCallerName) == 0) {
            EXPECT_EQ(step->name, kCallerName) << "a caller's text is held, not copied";
        }
        EXPECT_EQ(step->image, image);
        // Must be fatal, since the saved image is read just below.
        ASSERT_NE(step->saved, nullptr);
        auto unaddressed = before;
        // The saved copy is a separate record and can never match the image's address. The address
        // is cleared here and left out of the copy's state, so the rest is compared field for
        // field.
        unaddressed.address = nullptr;
        EXPECT_EQ(state_of(step->saved, false), unaddressed)
            << "the saved copy must show the image before the edit";
        EXPECT_FALSE(state_of(image) == before) << "the edit changed nothing";
        EXPECT_EQ(undo_revert(d.history(), 1), image);
        // Here the address does take part: undo must restore the same record, not put another one
        // in its place.
        EXPECT_EQ(state_of(image), before);
        EXPECT_EQ(history_length(d.history()), 0);
    }
}

// The image-first edits that allow it change the image and record nothing
// when given no history.
TEST(EditSteps, WithoutHistoryChangesAndRecordsNothing) {
    Doc d;
    IconImage *image = d.append(image_from_rows({"00", "00"}));
    EXPECT_EQ(icon_draw(image, 1, 0, 5, nullptr), 1);
    EXPECT_EQ(icon_translate(image, 0, 1, 0, nullptr), 1);
    EXPECT_EQ(icon_reflect(image, REFLECT_LEFT_RIGHT, 0, nullptr), 1);
    EXPECT_EQ(icon_rotate(image, 1, 0, nullptr), 1);
    // Traced from the top: drawing gives 05 over 00, moving down one row gives 00 over 05,
    // reflecting gives 00 over 50, and a quarter turn clockwise brings the 5 from the bottom left
    // to the top left.
    EXPECT_EQ(rows_of(image), (Rows{"50", "00"}));
    EXPECT_EQ(icon_replace_contents(image, image_from_rows({"7"}), nullptr, "x"), image);
    EXPECT_EQ(rows_of(image), (Rows{"7"}));
    EXPECT_EQ(d.newest(), nullptr);
}

TEST(Draw, StoresTheValueAtColumnAndRow) {
    Doc d;
    IconImage *image = d.append(image_from_rows({"000", "000"}));
    // ~3 is the stored form of masked colour 3, which the row text shows as d; opaque values
    // appear as digits.
    EXPECT_EQ(icon_draw(image, 2, 1, ~3, d.history()), 1);
    EXPECT_EQ(undo_draw(d.history(), image, 0, 1, 9), 1);
    EXPECT_EQ(rows_of(image), (Rows{"000", "90d"}));
    EXPECT_EQ(history_length(d.history()), 2);
    undo_revert(d.history(), 1);
    // Only the newer drawing is undone: the 9 in column 0 turns back into 0 while the d from the
    // first step stays.
    EXPECT_EQ(rows_of(image), (Rows{"000", "00d"}));
}

// Pictures are given as rows of text, top row first, with x as the column and y as the row of the
// seed. The new value is a character in the same notation and is converted by value_of before the
// call.
struct FloodCase {
    const char *label;
    Rows before;
    int32_t x, y;
    char value;
    int eight_connected;
    Rows after;
};

// Fills over a table of pictures; '0'-'9' opaque, 'a'-'j' masked colours.
TEST(Flood, FillsExactlyTheConnectedRegionOfTheSeedValue) {
    // The first two cases share a picture. From the seed at (0, 0) the fill covers columns 0-1 of
    // rows 0-1; the other block of ones touches it only at the corner between (1, 1) and (2, 2),
    // so it changes with 8-connection alone.
    const FloodCase cases[] = {
        {"4-connected stops at a diagonal gap",
         {"1100", "1100", "0011", "0011"},
         0,
         0,
         '2',
         0,
         {"2200", "2200", "0011", "0011"}},
        {"8-connected crosses a diagonal gap",
         {"1100", "1100", "0011", "0011"},
         0,
         0,
         '2',
         1,
         {"2200", "2200", "0022", "0022"}},
        {"8-connected crosses the other diagonal",
         {"0011", "0011", "1100", "1100"},
         3,
         0,
         '5',
         1,
         {"0055", "0055", "5500", "5500"}},
        {"opaque index does not spread into its masked colour",
         {"11b", "1b1", "bb1"},
         0,
         0,
         '3',
         1,
         {"33b", "3b3", "bb3"}},
        {"masked colour does not spread into its opaque index",
         {"1bb1", "b11b"},
         1,
         0,
         'c',
         0,
         {"1cc1", "b11b"}},
        {"reaches every edge and corner around an island",
         {"00000", "01110", "01210", "01110", "00000"},
         4,
         4,
         '3',
         0,
         {"33333", "31113", "31213", "31113", "33333"}},
        {"whole image from the middle",
         {"000", "000", "000", "000"},
         1,
         2,
         'e',
         0,
         {"eee", "eee", "eee", "eee"}},
        // In the one-block layout cell (x, -1) is the bottom of column x - 1
        // and (x, h) the top of column x + 1: a missed row bound leaks there.
        {"does not wrap between columns", {"10", "10", "01"}, 1, 0, '5', 0, {"15", "15", "01"}},
        {"does not wrap between columns, downwards",
         {"10", "01", "01"},
         0,
         2,
         '5',
         0,
         {"10", "51", "51"}},
        {"one-pixel image", {"0"}, 0, 0, '7', 1, {"7"}},
        {"a single pixel among others", {"010", "101", "010"}, 1, 1, '4', 0, {"010", "141", "010"}},
    };
    for (const FloodCase &c : cases) {
        SCOPED_TRACE(c.label);
        // A new document for each case keeps the history at exactly one step, whatever the earlier
        // cases recorded.
        Doc d;
        IconImage *image = d.append(image_from_rows(c.before));
        icon_flood(image, c.x, c.y, edit_test::value_of(c.value), c.eight_connected, d.history());
        EXPECT_EQ(rows_of(image), c.after);
        EXPECT_EQ(history_length(d.history()), 1);
        undo_revert(d.history(), 1);
        EXPECT_EQ(rows_of(image), c.before);
    }
}

// This is the edge case where a filled pixel looks just like one still to be filled, so the new
// value cannot serve as a mark of progress. The step is recorded all the same.
TEST(Flood, ValueEqualToTheSeedRecordsOneStepAndChangesNothing) {
    Doc d;
    IconImage *image = d.append(image_from_rows({"001", "011"}));
    const auto before = state_of(image);
    icon_flood(image, 0, 0, 0, 1, d.history());
    EXPECT_EQ(state_of(image), before);
    ASSERT_EQ(history_length(d.history()), 1);
    EXPECT_STREQ(d.newest()->name, "flood");
}

// A fill of the largest image, 4- and 8-connected, from a corner and the
// middle: every pixel is reached, and the frontier never needs more than the
// image holds.
TEST(Flood, FillsTheLargestImageCompletely) {
    for (int eight = 0; eight <= 1; ++eight) {
        for (int32_t seed : {0, 127, 254}) {
            Doc d;
            IconImage *image = d.append(icon_new(255, 255, 2));
            // The seeds are (0, 254), (127, 127) and (254, 0): two opposite corners and the
            // centre. A new image must hold one single value other than ~1 for the fill to reach
            // all 65025 pixels.
            icon_flood(image, seed, 254 - seed, ~1, eight, d.history());
            int32_t filled = 0;
            for (int32_t x = 0; x < 255; ++x)
                for (int32_t y = 0; y < 255; ++y) filled += image->pixel.cols[x][y] == ~1;
            EXPECT_EQ(filled, 255 * 255) << "eight " << eight << " seed " << seed;
        }
    }
}

TEST(ReplaceColour, ReplacesExactValuesOnly) {
    Doc d;
    IconImage *image = d.append(image_from_rows({"01b", "b10", "11c"}));
    // b is ~1, stored as -2, so replacing the opaque 1 passes it by. The second call then changes
    // b to 0 and leaves the new 3s and the c alone.
    icon_replace_colour(image, 1, 3, d.history());
    EXPECT_EQ(rows_of(image), (Rows{"03b", "b30", "33c"}));
    icon_replace_colour(image, ~1, 0, d.history());
    EXPECT_EQ(rows_of(image), (Rows{"030", "030", "33c"}));
    EXPECT_EQ(history_length(d.history()), 2);
}

// As with a fill by the seed's own value, a replacement without effect still records its step, so
// undoing it is a step that changes nothing visible.
TEST(ReplaceColour, FromEqualToToRecordsAStepAndChangesNothing) {
    Doc d;
    IconImage *image = d.append(image_from_rows({"01", "10"}));
    const auto before = state_of(image);
    icon_replace_colour(image, 1, 1, d.history());
    EXPECT_EQ(state_of(image), before);
    ASSERT_EQ(history_length(d.history()), 1);
    EXPECT_STREQ(d.newest()->name, "replace");
}

// The colour is one 32-bit value laid out like an entry, top byte included.
TEST(PaletteColour, WritesAllFourBytes) {
    Doc d;
    IconImage *image = d.append(image_from_rows({"0"}, 3));
    // Copies by value, taken before the edit, of the entries on both sides of the one to be
    // changed. They would show a write at the wrong index or one wider than an entry.
    const PaletteEntry untouched0 = image->palette.entries[0];
    const PaletteEntry untouched2 = image->palette.entries[2];
    EXPECT_EQ(undo_palette_colour(d.history(), image, 1, 0xAABBCCDDu), 1);
    const PaletteEntry e = image->palette.entries[1];
    // The lowest byte of the value is blue and the highest is reserved: 0xAABBCCDD splits into DD,
    // CC, BB and AA in the order of these checks.
    EXPECT_EQ(e.blue, 0xDD);
    EXPECT_EQ(e.green, 0xCC);
    EXPECT_EQ(e.red, 0xBB);
    EXPECT_EQ(e.reserved, 0xAA);
    EXPECT_EQ(std::memcmp(&image->palette.entries[0], &untouched0, 4), 0);
    EXPECT_EQ(std::memcmp(&image->palette.entries[2], &untouched2, 4), 0);
    undo_revert(d.history(), 1);
    // 127 and 0 are what entry 1 held before the edit, so undo has to bring back the reserved byte
    // along with the colour.
    EXPECT_EQ(image->palette.entries[1].red, 127);
    EXPECT_EQ(image->palette.entries[1].reserved, 0);
}

}  // namespace
