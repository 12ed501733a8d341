/*
 * Checks that pixel matrices are made, filled, copied and freed without leaks, and that a refused
 * or failed request gives the empty matrix: null columns and zero sides. A table of side pairs
 * probes the limits of creation, and separate tests cover the empty matrix, the independence of
 * copies and failing allocations. The tests share the allocation seam's live count: each leak
 * check reads it first and expects the same number at the end.
 */
#include <gtest/gtest.h>

#include "alloc_seam.h"
#include "iconlib.h"

namespace {

// A matrix is expected only when both sides lie in 1 to 255, so 0, -1 and 256 on either side are
// refused.
struct SideCase {
    int32_t width, height;
    bool allocated;
};

std::ostream &operator<<(std::ostream &os, const SideCase &c) {
    return os << c.width << "x" << c.height;
}

class PixelMatrixSides : public ::testing::TestWithParam<SideCase> {};

TEST_P(PixelMatrixSides, AllocatesExactlyTheSidesInRange) {
    const SideCase c = GetParam();
    const long before = seam::live();
    PixelMatrix m = pixel_matrix_new(c.width, c.height);
    if (!c.allocated) {
        EXPECT_EQ(m.cols, nullptr);
        EXPECT_EQ(m.width, 0);
        EXPECT_EQ(m.height, 0);
        EXPECT_EQ(seam::live(), before);
        return;
    }
    // Stops here on null, because the loops below read through cols.
    ASSERT_NE(m.cols, nullptr);
    EXPECT_EQ(m.width, c.width);
    EXPECT_EQ(m.height, c.height);
    EXPECT_EQ(seam::live(), before + 2) << "a matrix is exactly two allocations";
    // One block, column after column, every entry zero.
    for (int32_t x = 0; x + 1 < m.width; ++x) EXPECT_EQ(m.cols[x + 1] - m.cols[x], m.height);
    for (int32_t x = 0; x < m.width; ++x)
        for (int32_t y = 0; y < m.height; ++y) ASSERT_EQ(m.cols[x][y], 0);
    pixel_matrix_free(m);
    EXPECT_EQ(seam::live(), before);
}

INSTANTIATE_TEST_SUITE_P(Sides, PixelMatrixSides,
                         ::testing::Values(SideCase{0, 0, false}, SideCase{0, 5, false},
                                           SideCase{5, 0, false}, SideCase{-1, 4, false},
                                           SideCase{4, -1, false}, SideCase{256, 1, false},
                                           SideCase{1, 256, false}, SideCase{1, 1, true},
                                           SideCase{3, 2, true}, SideCase{255, 255, true},
                                           SideCase{255, 1, true}, SideCase{1, 255, true}));

TEST(PixelMatrix, FillCopyAndFreeOfTheEmptyMatrixDoNothing) {
    const long before = seam::live();
    PixelMatrix empty{nullptr, 0, 0};
    PixelMatrix filled = pixel_matrix_fill(empty, 7);
    EXPECT_EQ(filled.cols, nullptr);
    PixelMatrix copy = pixel_matrix_copy(empty);
    EXPECT_EQ(copy.cols, nullptr);
    pixel_matrix_free(empty);
    EXPECT_EQ(seam::live(), before);
}

TEST(PixelMatrix, CopyIsIndependentAndFillReachesEveryCell) {
    PixelMatrix m = pixel_matrix_fill(pixel_matrix_new(3, 2), -1);
    // Marks the last cell of the 3 by 2 matrix, so a copy that stopped short would miss the 5.
    m.cols[2][1] = 5;
    PixelMatrix c = pixel_matrix_copy(m);
    ASSERT_NE(c.cols, nullptr);
    EXPECT_NE(c.cols[0], m.cols[0]);
    EXPECT_EQ(c.cols[2][1], 5);
    c.cols[0][0] = 9;
    EXPECT_EQ(m.cols[0][0], -1);
    for (int32_t x = 0; x < 3; ++x)
        for (int32_t y = 0; y < 2; ++y)
            if (x != 2 || y != 1) {
                EXPECT_EQ(m.cols[x][y], -1);
            }
    pixel_matrix_free(c);
    pixel_matrix_free(m);
}

TEST(PixelMatrix, AllocationFailureGivesTheEmptyMatrixAndLeaksNothing) {
    const long before = seam::live();
    const long allocations = seam::for_each_failure(
        [] {
            PixelMatrix m = pixel_matrix_new(4, 4);
            PixelMatrix c = pixel_matrix_copy(m);
            pixel_matrix_free(c);
            pixel_matrix_free(m);
        },
        [&](long) { EXPECT_EQ(seam::live(), before); });
    // Two allocations for the new matrix and two for its copy. When creation fails, copy and free
    // receive the empty matrix, which they accept.
    EXPECT_EQ(allocations, 4);

    PixelMatrix m = pixel_matrix_new(4, 4);
    // With k = 1 the copy's first allocation succeeds and the second fails, so the first must be
    // given back.
    for (long k = 0; k < 2; ++k) {
        seam::FailAfter fail(k);
        PixelMatrix c = pixel_matrix_copy(m);
        EXPECT_EQ(c.cols, nullptr);
        EXPECT_EQ(c.width, 0);
    }
    pixel_matrix_free(m);
    EXPECT_EQ(seam::live(), before);
}

}  // namespace
