// Apple icon files: the chunk walk and its statuses on hostile files, byte
// for byte re-saving, the run coding, every picture kind rendered against a
// decoder of this test's own, and pictures written into chunks.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alloc_seam.h"
#include "icns_builder.hpp"
#include "iconlib.h"
#include "iconlib_png.h"

namespace {

using icns_test::Bytes;
using icns_test::Chunk;
using icns_test::icns_file;
using icns_test::put_be32;
using icns_test::unpack_runs;

constexpr uint32_t type_of(const char (&c)[5]) {
    return ICON_ICNS_TYPE(c[0], c[1], c[2], c[3]);
}

// An IconIcns that is freed at the end of its scope.
struct Icns {
    IconIcns icns;
    Icns() { icon_icns_init(&icns); }
    ~Icns() { icon_icns_free(&icns); }
    Icns(const Icns &) = delete;
    Icns &operator=(const Icns &) = delete;
    int load(const Bytes &bytes) {
        return icon_icns_load_memory(&icns, bytes.data(), bytes.size());
    }
    const IconIcnsChunk &operator[](uint32_t k) const { return icns.chunks[k]; }
    Bytes save() const {
        uint8_t *data = nullptr;
        size_t size = 0;
        EXPECT_EQ(icon_icns_save_memory(&icns, &data, &size), ICON_OK);
        Bytes out(data, data + size);
        std::free(data);
        return out;
    }
    Bytes render(uint32_t k, int *status) const {
        Bytes rgba(static_cast<size_t>(icns.chunks[k].width) * icns.chunks[k].height * 4, 0xA5);
        *status = icon_icns_render_rgba(&icns, k, rgba.data(), icon_png_codec());
        return rgba;
    }
};

Bytes noise(size_t n, uint32_t seed, int levels = 256) {
    std::mt19937 random(seed);
    Bytes out(n);
    for (uint8_t &b : out) b = static_cast<uint8_t>(random() % levels);
    return out;
}

// Runs packed by this test: every byte as a literal, 128 at a time.
Bytes literal_runs(const Bytes &plane) {
    Bytes out;
    for (size_t k = 0; k < plane.size(); k += 128) {
        const size_t n = std::min<size_t>(128, plane.size() - k);
        out.push_back(static_cast<uint8_t>(n - 1));
        out.insert(out.end(), plane.begin() + k, plane.begin() + k + n);
    }
    return out;
}

// A file with one chunk of each readable kind but the PNG ones, the masks
// after all the pictures as real files have them, and the kinds that are
// only kept.
Bytes mixed_file() {
    Bytes is32;  // 16 x 16: red rising, green falling, blue in runs of 16
    Bytes red(256), green(256), blue(256);
    for (int k = 0; k < 256; ++k) {
        red[k] = static_cast<uint8_t>(k);
        green[k] = static_cast<uint8_t>(255 - k);
        blue[k] = static_cast<uint8_t>(k / 16 * 16);
    }
    for (const Bytes *plane : {&red, &green}) {
        const Bytes runs = literal_runs(*plane);
        is32.insert(is32.end(), runs.begin(), runs.end());
    }
    for (int k = 0; k < 16; ++k) {  // 16 runs of 16
        is32.push_back(16 + 125);
        is32.push_back(static_cast<uint8_t>(k * 16));
    }
    Bytes mono(128 + 128);  // ICN#: stripes, mask the left half
    for (int y = 0; y < 32; ++y) {
        mono[y * 4] = 0xAA;
        mono[128 + y * 4] = 0xFF;
        mono[128 + y * 4 + 1] = 0xFF;
    }
    Bytes icl8(32 * 32);
    for (size_t k = 0; k < icl8.size(); ++k) icl8[k] = static_cast<uint8_t>(k);
    Bytes icl4(32 * 16);
    for (size_t k = 0; k < icl4.size(); ++k) icl4[k] = static_cast<uint8_t>(k * 17);
    Bytes jp2 = {0, 0, 0, 12, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n', 1, 2, 3};
    return icns_file({{"TOC ", {}},
                      {"is32", is32},
                      {"ICN#", mono},
                      {"icl8", icl8},
                      {"icl4", icl4},
                      {"ic09", jp2},
                      {"icnV", {0x42, 0x00, 0x00, 0x00}},
                      {"name", {'x'}},
                      {"zzzz", {9, 9, 9}},
                      {"s8mk", noise(256, 7)}});
}

TEST(IcnsFile, ReadsEveryChunkAndSavesTheSameBytes) {
    const Bytes file = mixed_file();
    Icns icns;
    ASSERT_EQ(icns.load(file), ICON_OK);
    const struct {
        const char *type;
        int32_t kind, width, height;
    } expected[] = {
        {"TOC ", ICON_ICNS_TOC, 0, 0},        {"is32", ICON_ICNS_RLE24, 16, 16},
        {"ICN#", ICON_ICNS_MONO, 32, 32},     {"icl8", ICON_ICNS_PALETTE8, 32, 32},
        {"icl4", ICON_ICNS_PALETTE4, 32, 32}, {"ic09", ICON_ICNS_JPEG2000, 512, 512},
        {"icnV", ICON_ICNS_VERSION, 0, 0},    {"name", ICON_ICNS_NAME, 0, 0},
        {"zzzz", ICON_ICNS_OTHER, 0, 0},      {"s8mk", ICON_ICNS_MASK8, 16, 16},
    };
    ASSERT_EQ(icns.icns.count, std::size(expected));
    for (uint32_t k = 0; k < icns.icns.count; ++k) {
        char name[5];
        icon_icns_type_name(icns[k].type, name);
        EXPECT_STREQ(name, expected[k].type);
        EXPECT_EQ(icns[k].kind, expected[k].kind) << name;
        EXPECT_EQ(icns[k].width, expected[k].width) << name;
        EXPECT_EQ(icns[k].height, expected[k].height) << name;
        EXPECT_EQ(icns[k].status, ICON_OK) << name;
    }
    EXPECT_EQ(icns.save(), file);

    // Bytes after the length the header gives come back after the chunks.
    Bytes padded = file;
    padded.insert(padded.end(), {0, 0, 0, 0, 0});
    ASSERT_EQ(icns.load(padded), ICON_OK);
    EXPECT_EQ(icns.icns.trailing.size, 5u);
    EXPECT_EQ(icns.save(), padded);
}

// Hostile lengths: what each gives as the whole file's status, how many
// chunks are kept and the last one's status.
TEST(IcnsFile, HostileLengthsGiveAClearStatus) {
    auto with_length = [](uint32_t length) {
        Bytes file = icns_file({{"is32", {1, 2, 3, 4}}, {"s8mk", Bytes(256, 0xFF)}});
        for (int k = 0; k < 4; ++k) file[24 + k] = static_cast<uint8_t>(length >> (24 - 8 * k));
        return file;
    };
    auto with_header_length = [](uint32_t length) {
        Bytes file = icns_file({{"is32", {1, 2, 3, 4}}});
        for (int k = 0; k < 4; ++k) file[4 + k] = static_cast<uint8_t>(length >> (24 - 8 * k));
        return file;
    };
    const struct {
        const char *what;
        Bytes file;
        int status;
        uint32_t count;
        int last_status;
    } cases[] = {
        {"chunk length 0", with_length(0), ICON_ERR_FORMAT, 1, ICON_OK},
        {"chunk length 7", with_length(7), ICON_ERR_FORMAT, 1, ICON_OK},
        {"chunk length past the end", with_length(300), ICON_ERR_READ, 2, ICON_ERR_READ},
        {"chunk length 2^32 - 1", with_length(UINT32_MAX), ICON_ERR_READ, 2, ICON_ERR_READ},
        {"header length 0", with_header_length(0), ICON_ERR_FORMAT, 0, ICON_OK},
        {"header length 2^32 - 1", with_header_length(UINT32_MAX), ICON_ERR_READ, 1, ICON_OK},
        {"header length inside the chunk", with_header_length(14), ICON_ERR_FORMAT, 0, ICON_OK},
        {"not icns", Bytes{'i', 'c', 'o', 'n', 0, 0, 0, 8}, ICON_ERR_FORMAT, 0, ICON_OK},
        {"header only", Bytes{'i', 'c', 'n', 's', 0, 0, 0, 8}, ICON_OK, 0, ICON_OK},
        {"three bytes", Bytes{'i', 'c', 'n'}, ICON_ERR_READ, 0, ICON_OK},
    };
    for (const auto &c : cases) {
        Icns icns;
        EXPECT_EQ(icns.load(c.file), c.status) << c.what;
        EXPECT_EQ(icns.icns.count, c.count) << c.what;
        if (c.count > 0) {
            EXPECT_EQ(icns[c.count - 1].status, c.last_status) << c.what;
            // Nothing beyond the file is held.
            EXPECT_LE(icns[c.count - 1].data.size, c.file.size()) << c.what;
        }
    }
}

// Cut at every offset, every prefix loads without a crash as what it holds:
// the whole file, or cut short; its chunks render without reading past them.
TEST(IcnsFile, EveryTruncationIsCutShort) {
    const Bytes file = mixed_file();
    for (size_t n = 0; n < file.size(); ++n) {
        const Bytes cut(file.begin(), file.begin() + n);
        Icns icns;
        const int status = icns.load(cut);
        // Every prefix is the start of an icns file that its header says is longer.
        ASSERT_EQ(status, ICON_ERR_READ) << n;
        for (uint32_t k = 0; k < icns.icns.count; ++k) {
            int rendered = ICON_OK;
            if (icns[k].width > 0) icns.render(k, &rendered);
            if (k + 1 < icns.icns.count) {
                EXPECT_EQ(icns[k].status, ICON_OK) << n;
            }
        }
    }
}

TEST(IcnsFile, LoadFailsCleanlyForWantOfStorage) {
    const Bytes file = mixed_file();
    const long live = seam::live();
    const long made = seam::for_each_failure(
        [&] {
            IconIcns icns;
            icon_icns_init(&icns);
            const int status = icon_icns_load_memory(&icns, file.data(), file.size());
            if (status == ICON_ERR_MEMORY) {
                EXPECT_EQ(icns.count, 0u);
            }
            icon_icns_free(&icns);
        },
        [&](long) { EXPECT_EQ(seam::live(), live); });
    EXPECT_GT(made, 5);
}

TEST(IcnsRuns, DecodesAndRefusesOverruns) {
    const struct {
        const char *what;
        Bytes runs;
        size_t count;
        int status;
        Bytes plane;  // the bytes written (the rest stay 0xEE)
        size_t used;
    } cases[] = {
        {"literal", {2, 'a', 'b', 'c'}, 3, ICON_OK, {'a', 'b', 'c'}, 4},
        {"repeat of 3", {128, 'x'}, 3, ICON_OK, {'x', 'x', 'x'}, 2},
        {"repeat of 130", {255, 'y'}, 130, ICON_OK, Bytes(130, 'y'), 2},
        {"both", {0, 'a', 129, 'b'}, 5, ICON_OK, {'a', 'b', 'b', 'b', 'b'}, 4},
        {"literal past the plane", {3, 'a', 'b', 'c', 'd'}, 3, ICON_ERR_FORMAT, {}, 0},
        {"repeat past the plane", {0, 'a', 130, 'b'}, 5, ICON_ERR_FORMAT, {'a'}, 2},
        {"ends in a literal", {4, 'a', 'b'}, 5, ICON_ERR_READ, {'a', 'b'}, 3},
        {"ends before a repeat's byte", {128}, 3, ICON_ERR_READ, {}, 1},
        {"empty", {}, 1, ICON_ERR_READ, {}, 0},
        {"nothing asked", {}, 0, ICON_OK, {}, 0},
    };
    for (const auto &c : cases) {
        Bytes plane(c.count + 1, 0xEE);
        size_t used = 99;
        EXPECT_EQ(
            icon_icns_rle_decode(c.runs.data(), c.runs.size(), plane.data(), c.count, 1, &used),
            c.status)
            << c.what;
        EXPECT_EQ(used, c.used) << c.what;
        Bytes expected = c.plane;
        expected.resize(c.count + 1, 0xEE);
        EXPECT_EQ(plane, expected) << c.what;
    }
}

TEST(IcnsRuns, EncodingDecodesBackWithinTheBound) {
    for (int levels : {2, 3, 16, 256})
        for (size_t n : {size_t{1}, size_t{2}, size_t{3}, size_t{127}, size_t{128}, size_t{129},
                         size_t{130}, size_t{131}, size_t{1000}, size_t{16384}}) {
            const Bytes plane = noise(n, static_cast<uint32_t>(n * levels), levels);
            Bytes runs(ICON_ICNS_RLE_BOUND(n) + 16, 0xEE);
            const size_t size = icon_icns_rle_encode(plane.data(), n, 1, runs.data());
            ASSERT_LE(size, ICON_ICNS_RLE_BOUND(n)) << n << " " << levels;
            size_t pos = 0;
            Bytes back;
            ASSERT_TRUE(unpack_runs(runs.data(), size, &pos, n, &back)) << n << " " << levels;
            EXPECT_EQ(pos, size);
            EXPECT_EQ(back, plane) << n << " " << levels;
        }
}

TEST(IcnsRender, Rle24WithTheMaskAfterAllPictures) {
    const Bytes file = mixed_file();
    Icns icns;
    ASSERT_EQ(icns.load(file), ICON_OK);
    int status = -1;
    const Bytes rgba = icns.render(1, &status);
    ASSERT_EQ(status, ICON_OK);
    const Bytes alpha = noise(256, 7);
    for (int k = 0; k < 256; ++k) {
        EXPECT_EQ(rgba[k * 4 + 0], k);
        EXPECT_EQ(rgba[k * 4 + 1], 255 - k);
        EXPECT_EQ(rgba[k * 4 + 2], k / 16 * 16);
        EXPECT_EQ(rgba[k * 4 + 3], alpha[k]);
    }
}

// Data of exactly three bytes a pixel is unpacked colour; it32 starts with
// four zero bytes; without a mask the picture is opaque.
TEST(IcnsRender, UnpackedAndPrefixedRle24) {
    const Bytes rgb = noise(16 * 16 * 3, 3);
    Bytes it32 = {0, 0, 0, 0};
    Bytes planes[3];
    const Bytes big = noise(128 * 128 * 3, 4, 4);
    for (int c = 0; c < 3; ++c) {
        for (size_t k = 0; k < 128 * 128; ++k) planes[c].push_back(big[k * 3 + c]);
        Bytes runs(ICON_ICNS_RLE_BOUND(planes[c].size()));
        runs.resize(icon_icns_rle_encode(planes[c].data(), planes[c].size(), 1, runs.data()));
        it32.insert(it32.end(), runs.begin(), runs.end());
    }
    Bytes bad_prefix = it32;
    bad_prefix[2] = 1;
    Icns icns;
    ASSERT_EQ(icns.load(icns_file({{"is32", rgb}, {"it32", it32}, {"ih32", bad_prefix}})), ICON_OK);
    int status = -1;
    Bytes rgba = icns.render(0, &status);
    ASSERT_EQ(status, ICON_OK);
    for (size_t k = 0; k < 256; ++k) {
        EXPECT_EQ(0, std::memcmp(&rgba[k * 4], &rgb[k * 3], 3)) << k;
        EXPECT_EQ(rgba[k * 4 + 3], 255);
    }
    rgba = icns.render(1, &status);
    ASSERT_EQ(status, ICON_OK);
    for (size_t k = 0; k < 128 * 128; ++k)
        EXPECT_EQ(0, std::memcmp(&rgba[k * 4], &big[k * 3], 3)) << k;
    // ih32 is 48 pixels a side: the 128-pixel runs overrun its planes.
    icns.render(2, &status);
    EXPECT_EQ(status, ICON_ERR_FORMAT);
}

// Neither peer reads ic04/ic05: their planes are checked against this
// test's own decoder of the runs.
TEST(IcnsRender, ArgbAgainstOurOwnDecoder) {
    const struct {
        const char *type;
        uint32_t code;
        int side;
    } kinds[] = {{"ic04", type_of("ic04"), 16}, {"ic05", type_of("ic05"), 32}};
    for (const auto &kind : kinds) {
        const char *type = kind.type;
        const int side = kind.side;
        const size_t n = static_cast<size_t>(side) * side;
        Bytes picture = noise(n * 4, side, 5);  // few levels, so there are runs
        Icns made;
        ASSERT_EQ(
            icon_icns_append_picture(&made.icns, kind.code, picture.data(), side, side, nullptr),
            ICON_OK);
        const IconData &data = made[0].data;
        ASSERT_EQ(made[0].kind, ICON_ICNS_ARGB);
        ASSERT_EQ(0, std::memcmp(data.bytes, "ARGB", 4));
        size_t pos = 4;
        const int order[4] = {3, 0, 1, 2};
        for (int channel : order) {
            Bytes plane;
            ASSERT_TRUE(unpack_runs(data.bytes, data.size, &pos, n, &plane)) << type;
            for (size_t k = 0; k < n; ++k) ASSERT_EQ(plane[k], picture[k * 4 + channel]) << type;
        }
        EXPECT_EQ(pos, data.size);
        int status = -1;
        EXPECT_EQ(made.render(0, &status), picture) << type;
        EXPECT_EQ(status, ICON_OK);
        // A plane cut short: the pixels it does not reach are transparent.
        Icns cut;
        Bytes file = icns_file({{type, Bytes(data.bytes, data.bytes + data.size - 3)}});
        ASSERT_EQ(cut.load(file), ICON_OK);
        const Bytes rgba = cut.render(0, &status);
        EXPECT_EQ(status, ICON_ERR_READ);
        EXPECT_EQ(rgba[(n - 1) * 4 + 3], 0);
    }
}

TEST(IcnsRender, OldKindsInTheSystemPalettesWithTheirMasks) {
    Icns icns;
    ASSERT_EQ(icns.load(mixed_file()), ICON_OK);
    int status = -1;
    // ICN#: 0xAA in each row's first byte (set bits black), mask the left 16.
    const Bytes mono = icns.render(2, &status);
    ASSERT_EQ(status, ICON_OK);
    auto pixel = [](const Bytes &rgba, int x, int y) {
        const size_t k = (static_cast<size_t>(y) * 32 + x) * 4;
        return uint32_t{rgba[k]} << 24 | uint32_t{rgba[k + 1]} << 16 | uint32_t{rgba[k + 2]} << 8 |
               rgba[k + 3];
    };
    EXPECT_EQ(pixel(mono, 0, 5), 0x000000FFu);
    EXPECT_EQ(pixel(mono, 1, 5), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(mono, 9, 5), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(mono, 16, 5) & 0xFF, 0u);
    // icl8 byte k = k: index 0 white, 5 = 0xFFFF00 (fifth of the cube), 225
    // and 235 the first green and blue shades; masked by ICN# for x >= 16.
    const Bytes icl8 = icns.render(3, &status);
    ASSERT_EQ(status, ICON_OK);
    EXPECT_EQ(pixel(icl8, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(icl8, 5, 0), 0xFFFF00FFu);
    EXPECT_EQ(pixel(icl8, 225 % 32, 225 / 32), 0x00EE00FFu);
    EXPECT_EQ(pixel(icl8, 235 % 32, 235 / 32), 0x0000EEFFu);
    EXPECT_EQ(pixel(icl8, 255 % 32, 255 / 32) & 0xFF, 0u);  // x 31: masked
    // icl4 byte k = k * 17: both nibbles k % 16.
    const Bytes icl4 = icns.render(4, &status);
    ASSERT_EQ(status, ICON_OK);
    EXPECT_EQ(pixel(icl4, 0, 0), 0xFFFFFFFFu);   // byte 0: indices 0, 0
    EXPECT_EQ(pixel(icl4, 2, 0), 0xFCF305FFu);   // byte 1 = 0x11: 1, 1
    EXPECT_EQ(pixel(icl4, 7, 0), 0xDD0806FFu);   // byte 3 = 0x33: 3, 3
    EXPECT_EQ(pixel(icl4, 14, 0), 0x02ABEAFFu);  // byte 7 = 0x77: 7, 7
    // JPEG 2000 is kept, not rendered.
    icns.render(5, &status);
    EXPECT_EQ(status, ICON_ERR_FORMAT);
}

// A PNG chunk whose stream holds no picture is damage in its own status:
// no IHDR first (or sides past 1024) is no picture at all, a stream that
// stops before IEND is cut short; the chunks around it read whole, and a
// whole stream is ok. Appending gives the same status as reading.
TEST(IcnsFile, PngChunksThatHoldNoPictureAreDamage) {
    uint8_t *encoded = nullptr;
    uint32_t encoded_size = 0;
    const Bytes picture = noise(32 * 32 * 4, 5);
    ASSERT_EQ(icon_png_codec()->encode(picture.data(), 32, 32, &encoded, &encoded_size), ICON_OK);
    const Bytes stream(encoded, encoded + encoded_size);
    std::free(encoded);
    const Bytes signature(stream.begin(), stream.begin() + 8);
    Bytes garbage = signature;
    garbage.insert(garbage.end(), {0, 0, 0, 4, 't', 'E', 'X', 't', 1, 2, 3, 4, 5, 6, 7, 8});
    Bytes too_wide = stream;
    too_wide[16 + 2] = 0x08;  // width 2048 + 32 (the header's CRC is not looked at)
    const Bytes no_iend(stream.begin(), stream.end() - 12);
    const struct {
        const char *what;
        Bytes data;
        int status;
        int32_t side;
    } cases[] = {
        {"a whole stream", stream, ICON_OK, 32},
        {"the signature alone", signature, ICON_ERR_FORMAT, 0},
        {"no IHDR first", garbage, ICON_ERR_FORMAT, 0},
        {"sides past 1024", too_wide, ICON_ERR_FORMAT, 0},
        {"no IEND", no_iend, ICON_ERR_READ, 32},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Icns icns;
        ASSERT_EQ(icns.load(icns_file({{"is32", Bytes(4, 0)}, {"ic11", c.data}, {"zzzz", {1}}})),
                  ICON_OK);
        ASSERT_EQ(icns.icns.count, 3u);
        EXPECT_EQ(icns[1].kind, ICON_ICNS_PNG);
        EXPECT_EQ(icns[1].status, c.status);
        EXPECT_EQ(icns[1].width, c.side);
        EXPECT_EQ(icns[0].status, ICON_OK);
        EXPECT_EQ(icns[2].status, ICON_OK);
        Icns appended;
        ASSERT_EQ(icon_icns_append(&appended.icns, type_of("ic11"), c.data.data(),
                                   static_cast<uint32_t>(c.data.size())),
                  ICON_OK);
        EXPECT_EQ(appended[0].status, c.status);
    }
}

TEST(IcnsRender, PngChunksThroughTheCodec) {
    const Bytes picture = noise(64 * 64 * 4, 11);
    Icns made;
    for (uint32_t type : {type_of("icp6"), type_of("ic12")})
        ASSERT_EQ(
            icon_icns_append_picture(&made.icns, type, picture.data(), 64, 64, icon_png_codec()),
            ICON_OK);
    EXPECT_EQ(icon_icns_append_picture(&made.icns, type_of("ic07"), picture.data(), 64, 64,
                                       icon_png_codec()),
              ICON_ERR_FORMAT);  // ic07 is 128 a side
    EXPECT_EQ(
        icon_icns_append_picture(&made.icns, type_of("icp6"), picture.data(), 64, 64, nullptr),
        ICON_ERR_FORMAT);
    ASSERT_EQ(made.icns.count, 2u);
    for (uint32_t k = 0; k < 2; ++k) {
        EXPECT_EQ(made[k].kind, ICON_ICNS_PNG);
        EXPECT_EQ(made[k].width, 64);
        int status = -1;
        EXPECT_EQ(made.render(k, &status), picture);
        EXPECT_EQ(status, ICON_OK);
    }
}

// Runs that would come to exactly three bytes a pixel are made longer, so
// that no reader takes them for unpacked colour.
TEST(IcnsWrite, Rle24NeverLooksUnpacked) {
    // Red and green never repeat (258 bytes each with their two controls);
    // blue starts with a run of 8 (2 bytes) and then 248 bytes that never
    // repeat (250): 768 = 16 x 16 x 3 in all.
    Bytes picture(256 * 4, 255);
    for (int k = 0; k < 256; ++k) {
        picture[k * 4] = static_cast<uint8_t>(k);
        picture[k * 4 + 1] = static_cast<uint8_t>(255 - k);
        picture[k * 4 + 2] = static_cast<uint8_t>(k < 8 ? 0 : k);
    }
    size_t packed = 0;
    for (int c = 0; c < 3; ++c) {
        Bytes runs(ICON_ICNS_RLE_BOUND(256));
        packed += icon_icns_rle_encode(picture.data() + c, 256, 4, runs.data());
    }
    ASSERT_EQ(packed, 768u);
    Icns made;
    ASSERT_EQ(
        icon_icns_append_picture(&made.icns, type_of("is32"), picture.data(), 16, 16, nullptr),
        ICON_OK);
    ASSERT_EQ(
        icon_icns_append_picture(&made.icns, type_of("s8mk"), picture.data(), 16, 16, nullptr),
        ICON_OK);
    EXPECT_NE(made[0].data.size, 768u);
    int status = -1;
    EXPECT_EQ(made.render(0, &status), picture);
    EXPECT_EQ(status, ICON_OK);
}

TEST(IcnsWrite, TableOfContentsListsEveryOtherChunk) {
    Icns icns;
    ASSERT_EQ(icon_icns_append(&icns.icns, type_of("is32"), Bytes(10, 1).data(), 10), ICON_OK);
    ASSERT_EQ(icon_icns_append(&icns.icns, type_of("s8mk"), Bytes(256, 2).data(), 256), ICON_OK);
    ASSERT_EQ(icon_icns_set_toc(&icns.icns), ICON_OK);
    ASSERT_EQ(icon_icns_set_toc(&icns.icns), ICON_OK);  // replaced, not added again
    ASSERT_EQ(icns.icns.count, 3u);
    Bytes toc = {'i', 's', '3', '2'};
    put_be32(&toc, 18);
    toc.insert(toc.end(), {'s', '8', 'm', 'k'});
    put_be32(&toc, 264);
    EXPECT_EQ(icns.save(),
              icns_file({{"TOC ", toc}, {"is32", Bytes(10, 1)}, {"s8mk", Bytes(256, 2)}}));
}

}  // namespace
