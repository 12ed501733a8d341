// Scan lines: the row primitives, the plane routines measured against planes
// built through the primitives, and reading and writing whole planes.
#include <gtest/gtest.h>

#include <random>

#include "alloc_seam.h"
#include "ico/ico_planes_internal.hpp"
#include "ico_fixtures.hpp"

using namespace fixtures;

namespace {

// A matrix holding the picture's cells; freed by its owner.
struct Matrix {
    PixelMatrix m;
    explicit Matrix(const Picture &p) : m(pixel_matrix_new(p.width, p.height)) {
        for (int x = 0; x < p.width; ++x)
            for (int y = 0; y < p.height; ++y) m.cols[x][y] = p.at(x, y);
    }
    ~Matrix() { pixel_matrix_free(m); }
    Matrix(const Matrix &) = delete;
    Matrix &operator=(const Matrix &) = delete;
};

Picture one_row(std::vector<int32_t> values) {
    Picture p(int(values.size()), 1);
    for (std::size_t x = 0; x < values.size(); ++x) p.at(int(x), 0) = values[x];
    return p;
}

std::vector<int32_t> picture_of_matrix(const PixelMatrix &m) {
    std::vector<int32_t> cells;
    for (int x = 0; x < m.width; ++x)
        for (int y = 0; y < m.height; ++y) cells.push_back(m.cols[x][y]);
    return cells;
}

Bytes fast_plane(const Picture &p, int bits, bool mask) {
    Matrix m(p);
    if (mask) bits = 1;
    Bytes plane(std::size_t(p.height) * stride(p.width, bits), 0);
    if (mask)
        pack_mask_plane(plane.data(), m.m);
    else
        pack_colour_plane(plane.data(), m.m, bits);
    return plane;
}

// A colour plane of the depth and a mask plane for a width x height image,
// every byte random, padding bits included.
struct Planes {
    Bytes colour, mask;
};
Planes random_planes(std::mt19937 &rng, int width, int height, int bits) {
    Planes planes{Bytes(std::size_t(height) * stride(width, bits)),
                  Bytes(std::size_t(height) * stride(width, 1))};
    for (auto &b : planes.colour) b = uint8_t(rng());
    for (auto &b : planes.mask) b = uint8_t(rng());
    return planes;
}

TEST(RowPrimitives, PushAndPopFollowTheBitString) {
    // Depth 3: 5, 3, 7 pushed from the last to the first give 101 011 111.
    uint8_t row[4] = {};
    for (int v : {7, 3, 5}) row_push_front(row, 1, 3, v);
    EXPECT_EQ(Bytes(row, row + 4), (Bytes{0xAF, 0x80, 0, 0}));
    EXPECT_EQ(row_pop_front(row, 1, 3), 5);
    EXPECT_EQ(row_pop_front(row, 1, 3), 3);
    EXPECT_EQ(row_pop_front(row, 1, 3), 7);
    EXPECT_EQ(Bytes(row, row + 4), Bytes(4, 0));  // zeros entered at the end

    // A push drops what falls off the end; only the low b bits go in.
    uint8_t full[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    row_push_front(full, 1, 4, 0x1A);
    EXPECT_EQ(Bytes(full, full + 4), (Bytes{0xAF, 0xFF, 0xFF, 0xFF}));
    // Depth 8 moves whole bytes across the words of a line.
    uint8_t two[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    row_push_front(two, 2, 8, 0x99);
    EXPECT_EQ(Bytes(two, two + 8), (Bytes{0x99, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(row_pop_front(two, 2, 8), 0x99);
    EXPECT_EQ(Bytes(two, two + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 0}));
    // An empty line and depth 0 change nothing and pop 0.
    EXPECT_EQ(row_pop_front(two, 0, 8), 0);
    row_push_front(two, 2, 0, 0xFF);
    EXPECT_EQ(Bytes(two, two + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 0}));
    EXPECT_EQ(row_pop_front(two, 2, 0), 0);
}

struct LineCase {
    int bits;
    std::vector<int32_t> pixels;
    bool mask;
    Bytes begins;
    std::size_t length;
};

TEST(PlanePacking, KnownLines) {
    const LineCase cases[] = {
        {3, {5, 3, 7}, false, {0xAF, 0x80, 0, 0}, 4},
        {4, {3, 12}, false, {0x3C}, 4},
        {1, {1, 0, 1, 1, 0, 0, 0, 0, 1}, false, {0xB0, 0x80}, 4},
        {2, {-1, 2, -3}, false, {0x28}, 4},
        {2, {-1, 2, -3}, true, {0xA0}, 4},
        {2, {5}, false, {0x40}, 4},  // index 5 at depth 2 keeps its low bits: 1
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.bits);
        const Bytes line = fast_plane(one_row(c.pixels), c.bits, c.mask);
        ASSERT_EQ(line.size(), c.length);
        EXPECT_TRUE(std::equal(c.begins.begin(), c.begins.end(), line.begin()));
        EXPECT_TRUE(std::all_of(line.begin() + long(c.begins.size()), line.end(),
                                [](uint8_t b) { return b == 0; }));
    }
    std::vector<int32_t> ramp(40);
    for (int i = 0; i < 40; ++i) ramp[std::size_t(i)] = i;
    Bytes expected(40);
    for (int i = 0; i < 40; ++i) expected[std::size_t(i)] = uint8_t(i);
    EXPECT_EQ(fast_plane(one_row(ramp), 8, false), expected);

    // Rows are stored bottom-up: y = 1 first, then y = 0.
    Picture column(1, 2);
    column.at(0, 0) = 1;
    EXPECT_EQ(fast_plane(column, 1, false), (Bytes{0, 0, 0, 0, 0x80, 0, 0, 0}));
}

// Every depth and the widths where word boundaries and straddling bytes
// matter: the fast planes equal the primitive-built ones byte for byte, and
// unpacking any stored plane gives what popping pixel by pixel gives.
TEST(PlanePacking, MatchesThePrimitivesAtEveryDepthAndWidth) {
    std::mt19937 rng(20240611);
    const int widths[] = {1,  2,  3,  5,  7,  9,  11,  13,  15,  17,
                          31, 32, 33, 63, 64, 65, 127, 201, 254, 255};
    for (int bits = 0; bits <= 8; ++bits)
        for (int width : widths)
            for (int height : {1, 3}) {
                SCOPED_TRACE(testing::Message()
                             << "bits " << bits << " width " << width << " height " << height);
                Picture p(width, height);
                // Any value: negatives, indices too wide for the depth.
                for (auto &c : p.cells) c = int32_t(rng() % 1024) - 512;
                ASSERT_EQ(fast_plane(p, bits, false), primitive_plane(p, bits, false));
                ASSERT_EQ(fast_plane(p, bits, true), primitive_plane(p, bits, true));

                // Unpack random stored bytes, padding bits included.
                auto [colour, mask] = random_planes(rng, width, height, bits);
                Picture expected(width, height);
                primitive_unpack(colour, expected, bits, false);
                primitive_unpack(mask, expected, bits, true);
                Matrix m(Picture(width, height));
                unpack_colour_plane(colour.data(), m.m, bits);
                unpack_mask_plane(mask.data(), m.m);
                ASSERT_EQ(picture_of_matrix(m.m), expected.cells);
            }
}

// The loader reads both planes and decodes them together (8-bit planes eight
// rows by eight columns at a time, the rest pixel by pixel): every depth, with
// widths and heights on both sides of the blocks' edges, gives what unpacking
// the colour plane and then the mask through the primitives gives, padding
// bits and all. A mask cut short still leaves the colour plane, opaque; a
// colour plane cut short leaves the matrix as it was.
TEST(PlaneFiles, BothPlanesReadTogetherMatchThePrimitives) {
    std::mt19937 rng(20261224);
    for (int bits = 0; bits <= 8; ++bits)
        for (int width : {1, 4, 7, 8, 9, 15, 16, 17, 33, 255})
            for (int height : {1, 7, 8, 9, 17, 255}) {
                SCOPED_TRACE(testing::Message()
                             << "bits " << bits << " width " << width << " height " << height);
                auto [colour, mask] = random_planes(rng, width, height, bits);
                Picture expected(width, height);
                primitive_unpack(colour, expected, bits, false);
                const Picture opaque = expected;
                primitive_unpack(mask, expected, bits, true);
                Bytes file = colour;
                file.insert(file.end(), mask.begin(), mask.end());

                Picture before(width, height);
                for (auto &c : before.cells) c = 7;
                struct Case {
                    std::size_t cut;  // bytes left out at the end
                    int status;
                    const Picture &result;
                };
                const Case cases[] = {{0, ICON_OK, expected},
                                      {1, ICON_ERR_READ, opaque},
                                      {mask.size() + 1, ICON_ERR_READ, before}};
                for (const Case &c : cases) {
                    if (c.cut > file.size() || (bits == 0 && c.cut > mask.size())) continue;
                    const Bytes cut(file.begin(), file.end() - long(c.cut));
                    Matrix m(before);
                    EXPECT_EQ(iconlib::ico::read_planes(cut.data(), cut.size(), m.m, bits),
                              c.status)
                        << c.cut;
                    ASSERT_EQ(picture_of_matrix(m.m), c.result.cells) << c.cut;
                }
            }
}

// Reading and writing whole planes at the current file position.
TEST(PlaneFiles, WholeOrNotAtAll) {
    TempDir dir;
    const std::string path = dir.file("plane.bin");
    const Picture p = pattern(13, 5, 3);
    Matrix source(p);
    {
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_EQ(ico_write_plane(f, source.m, 3, 0), ICON_OK);
        ASSERT_EQ(ico_write_plane(f, source.m, 7, 1), ICON_OK);  // the mask: depth ignored
        ASSERT_EQ(ico_write_plane(f, source.m, 0, 0), ICON_OK);  // depth 0 writes nothing
        std::fclose(f);
    }
    const Bytes file = read_file(path);
    Bytes expected = primitive_plane(p, 3, false);
    const Bytes mask = primitive_plane(p, 1, true);
    expected.insert(expected.end(), mask.begin(), mask.end());
    EXPECT_EQ(file, expected);

    // Read back whole: the picture again.
    Matrix m(Picture(13, 5));
    FILE *f = std::fopen(path.c_str(), "rb");
    EXPECT_EQ(ico_read_plane(f, m.m, 3, 0), ICON_OK);
    EXPECT_EQ(ico_read_plane(f, m.m, 8, 1), ICON_OK);
    EXPECT_EQ(picture_of_matrix(m.m), p.cells);
    // Depth 0 reads nothing and makes every pixel 0; a plane past the end
    // leaves the matrix as it was.
    EXPECT_EQ(ico_read_plane(f, m.m, 1, 1), ICON_ERR_READ);
    EXPECT_EQ(picture_of_matrix(m.m), p.cells);
    EXPECT_EQ(ico_read_plane(f, m.m, 0, 0), ICON_OK);
    EXPECT_EQ(picture_of_matrix(m.m), Picture(13, 5).cells);
    // Depths no plane can have.
    EXPECT_EQ(ico_read_plane(f, m.m, 9, 0), ICON_ERR_MEMORY);
    EXPECT_EQ(ico_write_plane(f, m.m, -1, 0), ICON_ERR_MEMORY);
    // A stream that takes no writes.
    EXPECT_EQ(ico_write_plane(f, source.m, 3, 0), ICON_ERR_WRITE);
    std::fclose(f);

    // A cut-short plane: the matrix is unchanged.
    write_file(path, Bytes(file.begin(), file.end() - long(mask.size()) - 1));
    f = std::fopen(path.c_str(), "rb");
    Matrix untouched(p);
    EXPECT_EQ(ico_read_plane(f, untouched.m, 3, 0), ICON_ERR_READ);
    EXPECT_EQ(picture_of_matrix(untouched.m), p.cells);
    std::fclose(f);

    // No memory for the buffer: the matrix is unchanged, nothing is leaked.
    f = std::fopen(path.c_str(), "rb");
    const long live = seam::live();
    {
        seam::FailAfter fail(0);
        EXPECT_EQ(ico_read_plane(f, untouched.m, 3, 0), ICON_ERR_MEMORY);
        EXPECT_EQ(ico_write_plane(f, untouched.m, 3, 0), ICON_ERR_MEMORY);
    }
    EXPECT_EQ(seam::live(), live);
    EXPECT_EQ(picture_of_matrix(untouched.m), p.cells);
    std::fclose(f);
}

}  // namespace
