// The codec's own decoder of whole plain streams beside libspng's decode of
// the same streams: every colour type and bit depth, every row filter, the
// transparency chunk, image data split over chunks; and damaged streams,
// which the own decoder must leave to libspng so that each gives the status
// and the rows it gave before.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "chunk_crc.hpp"
#include "iconlib_png.h"
#include "png_spng.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

using test_support::put_be32;
using test_support::put_png_chunk;

unsigned channels(int type) {
    return type == 0 || type == 3 ? 1 : type == 4 ? 2 : type == 2 ? 3 : 4;
}

// A stream of random filtered rows (any filtered bytes are a valid picture:
// undoing a filter never fails) of the given form.
struct Form {
    uint32_t w, h;
    int depth, type;
    int palette_entries = 0;  // PLTE of this many entries (type 3, or a suggestion)
    int trns = 0;             // tRNS bytes (palette), or 1 for a grey or RGB key
    int data_chunks = 1;
};

Bytes zlib_of(const Bytes &rows) {
    Bytes packed(compressBound(uLong(rows.size())));
    uLongf size = uLongf(packed.size());
    EXPECT_EQ(compress2(packed.data(), &size, rows.data(), uLong(rows.size()), 6), Z_OK);
    packed.resize(size);
    return packed;
}

Bytes filtered_rows(const Form &f, std::mt19937 &gen) {
    const std::size_t row = (std::size_t(f.w) * channels(f.type) * f.depth + 7) / 8;
    Bytes rows;
    for (uint32_t y = 0; y < f.h; ++y) {
        rows.push_back(uint8_t(gen() % 5));
        for (std::size_t i = 0; i < row; ++i) rows.push_back(uint8_t(gen()));
    }
    return rows;
}

Bytes stream_of(const Form &f, const Bytes &zlib, std::mt19937 &gen) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put_be32(&ihdr, f.w);
    put_be32(&ihdr, f.h);
    ihdr.insert(ihdr.end(), {uint8_t(f.depth), uint8_t(f.type), 0, 0, 0});
    put_png_chunk(&out, "IHDR", ihdr);
    put_png_chunk(&out, "tEXt", Bytes{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'});
    if (f.palette_entries > 0) {
        Bytes plte;
        for (int i = 0; i < 3 * f.palette_entries; ++i) plte.push_back(uint8_t(gen()));
        put_png_chunk(&out, "PLTE", plte);
    }
    if (f.trns > 0) {
        Bytes trns;
        if (f.type == 3) {
            for (int i = 0; i < f.trns; ++i) trns.push_back(uint8_t(gen()));
        } else {
            // A key that does occur: the maximum sample (random bytes hit
            // it now and then at low depths), or zero at 16 bits.
            const uint32_t key = f.depth == 16 ? 0 : (1u << f.depth) - 1;
            for (int c = 0; c < (f.type == 0 ? 1 : 3); ++c)
                trns.insert(trns.end(), {uint8_t(key >> 8), uint8_t(key)});
        }
        put_png_chunk(&out, "tRNS", trns);
    }
    // The image data cut into data_chunks pieces (the first may be empty).
    std::size_t at = 0;
    for (int k = 0; k < f.data_chunks; ++k) {
        const std::size_t end =
            k == f.data_chunks - 1 ? zlib.size() : zlib.size() * std::size_t(k) / 3;
        put_png_chunk(&out, "IDAT", Bytes(zlib.begin() + long(at), zlib.begin() + long(end)));
        at = end;
    }
    put_png_chunk(&out, "IEND", {});
    return out;
}

struct Decoded {
    int status;
    Bytes rgba;
};

Decoded through_codec(const Bytes &png, uint32_t w, uint32_t h) {
    Decoded d{0, Bytes(std::size_t(w) * h * 4, 0xA5)};
    d.status = icon_png_codec()->decode(png.data(), uint32_t(png.size()), d.rgba.data(), int32_t(w),
                                        int32_t(h));
    return d;
}

Decoded through_libspng(const Bytes &png, uint32_t w, uint32_t h) {
    Decoded d{0, Bytes(std::size_t(w) * h * 4, 0x5A)};
    d.status = iconlib::png::decode_with_libspng(png.data(), png.size(), d.rgba.data(), int32_t(w),
                                                 int32_t(h));
    return d;
}

int own_decoder(const Bytes &png, uint32_t w, uint32_t h) {
    Bytes rgba(std::size_t(w) * h * 4);
    return iconlib::png::decode_plain(png.data(), png.size(), rgba.data(), int32_t(w), int32_t(h));
}

TEST(PngOwnDecoder, EveryFormDecodesAsLibspngDecodesIt) {
    std::vector<Form> forms;
    for (int depth : {1, 2, 4, 8, 16}) {
        forms.push_back({13, 9, depth, 0});
        forms.push_back({13, 9, depth, 0, 0, 1});
        if (depth <= 8) forms.push_back({11, 7, depth, 3, 1 << depth, (1 << depth) / 2 + 1});
        if (depth >= 8)
            for (int type : {2, 4, 6}) forms.push_back({17, 6, depth, type});
    }
    forms.push_back({5, 5, 8, 2, 0, 1});
    forms.push_back({5, 5, 16, 2, 0, 1});
    forms.push_back({40, 30, 8, 6, 0, 0, 3});    // image data in three chunks
    forms.push_back({9, 4, 8, 2, 200, 0, 2});    // a suggested palette
    forms.push_back({256, 256, 8, 6, 0, 0, 1});  // an icon's largest
    forms.push_back({1, 1, 8, 6});
    forms.push_back({3, 40, 1, 3, 2, 0, 2});
    std::mt19937 gen(29);
    for (const Form &f : forms) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("type " + std::to_string(f.type) + " depth " + std::to_string(f.depth) +
                         " " + std::to_string(f.w) + "x" + std::to_string(f.h) + " round " +
                         std::to_string(round));
            const Bytes png = stream_of(f, zlib_of(filtered_rows(f, gen)), gen);
            EXPECT_EQ(own_decoder(png, f.w, f.h), ICON_OK) << "taken by the own decoder";
            const Decoded ours = through_codec(png, f.w, f.h);
            const Decoded theirs = through_libspng(png, f.w, f.h);
            ASSERT_EQ(theirs.status, ICON_OK);
            EXPECT_EQ(ours.status, ICON_OK);
            EXPECT_EQ(ours.rgba, theirs.rgba);
        }
    }
}

// Each kind of damage, with every CRC right so that only the inner check
// can find it: the own decoder does not take the stream, and the codec
// gives exactly libspng's status and rows.
TEST(PngOwnDecoder, DamageIsLeftToLibspngAndShowsAsItsStatus) {
    std::mt19937 gen(5);
    const Form rgba{24, 16, 8, 6};
    const Bytes rows = filtered_rows(rgba, gen);
    const Bytes zlib = zlib_of(rows);
    Bytes wrong_adler = zlib;
    wrong_adler.back() ^= 0x01;
    Bytes bad_filter = rows;
    bad_filter[(1 + 4 * 24) * 5] = 5;  // the sixth row's filter type
    Bytes short_rows(rows.begin(), rows.end() - 1);
    Bytes long_rows = rows;
    long_rows.push_back(0);
    Bytes trailing = zlib;
    trailing.insert(trailing.end(), {1, 2, 3});
    Bytes broken = zlib;
    broken[zlib.size() / 2] ^= 0xFF;

    const Form short_palette{8, 8, 8, 3, 4};
    Bytes indices;
    for (int y = 0; y < 8; ++y) {
        indices.push_back(0);
        for (int x = 0; x < 8; ++x) indices.push_back(uint8_t((x + y) % 5));  // 4 is past it
    }
    const Form grey_key{8, 8, 2, 0, 0, 1};

    struct Case {
        const char *name;
        Form form;
        Bytes png;
    };
    std::vector<Case> cases = {
        {"Adler-32 wrong", rgba, stream_of(rgba, wrong_adler, gen)},
        {"filter type 5", rgba, stream_of(rgba, zlib_of(bad_filter), gen)},
        {"one byte short", rgba, stream_of(rgba, zlib_of(short_rows), gen)},
        {"one byte long", rgba, stream_of(rgba, zlib_of(long_rows), gen)},
        {"bytes after the zlib stream", rgba, stream_of(rgba, trailing, gen)},
        {"broken deflate data", rgba, stream_of(rgba, broken, gen)},
        {"palette index past the palette", short_palette,
         stream_of(short_palette, zlib_of(indices), gen)},
    };
    // A chunk's CRC wrong; the stream cut in its image data; no IEND.
    Bytes whole = stream_of(rgba, zlib, gen);
    Bytes crc = whole;
    crc.at(crc.size() - 12 - 5) ^= 0x10;  // the last byte of the image data's CRC
    cases.push_back({"image data CRC wrong", rgba, crc});
    cases.push_back({"cut in the image data", rgba, Bytes(whole.begin(), whole.end() - 40)});
    cases.push_back({"no IEND", rgba, Bytes(whole.begin(), whole.end() - 12)});
    // A grey key above what 2 bits hold.
    Bytes key = stream_of(grey_key, zlib_of(filtered_rows(grey_key, gen)), gen);
    for (std::size_t pos = 8; pos + 12 <= key.size();) {
        const uint32_t length = uint32_t(key[pos]) << 24 | uint32_t(key[pos + 1]) << 16 |
                                uint32_t(key[pos + 2]) << 8 | key[pos + 3];
        if (std::memcmp(&key[pos + 4], "tRNS", 4) == 0) {
            key[pos + 9] = 7;
            const uint32_t c = test_support::chunk_crc32(&key[pos + 4], 4 + length);
            for (int k = 0; k < 4; ++k) key[pos + 8 + length + k] = uint8_t(c >> (24 - 8 * k));
        }
        pos += 12 + length;
    }
    cases.push_back({"grey key out of range", grey_key, key});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(own_decoder(c.png, c.form.w, c.form.h), iconlib::png::kNotTaken);
        const long live = seam::live();
        const Decoded ours = through_codec(c.png, c.form.w, c.form.h);
        EXPECT_EQ(seam::live(), live);
        const Decoded theirs = through_libspng(c.png, c.form.w, c.form.h);
        EXPECT_EQ(ours.status, theirs.status);
        EXPECT_EQ(ours.rgba, theirs.rgba);
    }
    // The damage that breaks the stream (as opposed to a stricter rule of
    // the own decoder's) is reported, never taken for a whole picture.
    for (std::size_t i : {0u, 1u, 2u, 5u, 7u, 8u})
        EXPECT_NE(through_codec(cases[i].png, cases[i].form.w, cases[i].form.h).status, ICON_OK)
            << cases[i].name;
}

TEST(PngOwnDecoder, AllocationFailuresGiveOutOfMemoryAndLeakNothing) {
    std::mt19937 gen(8);
    for (const Form &f : {Form{30, 20, 8, 6, 0, 0, 1}, Form{30, 20, 4, 3, 16, 3, 2}}) {
        const Bytes png = stream_of(f, zlib_of(filtered_rows(f, gen)), gen);
        const Decoded whole = through_codec(png, f.w, f.h);
        ASSERT_EQ(whole.status, ICON_OK);
        const long live = seam::live();
        const long allocations = seam::for_each_failure(
            [&] {
                const Decoded d = through_codec(png, f.w, f.h);
                EXPECT_TRUE(d.status == ICON_OK || d.status == ICON_ERR_MEMORY ||
                            d.status == ICON_ERR_FORMAT)
                    << d.status;
                if (d.status == ICON_OK) {
                    EXPECT_EQ(d.rgba, whole.rgba);
                }
            },
            [&](long k) { EXPECT_EQ(seam::live(), live) << "allocation " << k << " refused"; });
        EXPECT_GT(allocations, 0);
    }
}

}  // namespace
