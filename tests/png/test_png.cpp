// The PNG codec and .png files: every colour type and bit depth decodes as
// Pillow and ImageMagick decode it, pictures round-trip exactly through the
// encoder, and hostile or broken streams and files give their documented
// status with nothing left allocated.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <spng.h>
#include <zlib.h>

#include "alloc_seam.h"
#include "chunk_crc.hpp"
#include "iconlib_png.h"
#include "png_reference.hpp"
#include "scratch_dir.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using png_reference::Decoder;
using test_support::read_file;
using test_support::write_file;

struct Scratch : test_support::ScratchDir {
    Scratch() : ScratchDir("iconlib-png") {}
};

// The generator is seeded with the caller's number and its sequence is fixed by the C++ standard,
// so the same seed gives the same pixels on every run. Each byte keeps the low 8 bits of one draw,
// alpha included, so transparent and half-transparent pixels with arbitrary colours are covered
// too.
Bytes random_picture(int w, int h, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes rgba(std::size_t(w) * h * 4);
    for (uint8_t &b : rgba) b = uint8_t(gen());
    return rgba;
}

// The encoder hands over a buffer that the caller releases with free(); it is copied into a vector
// so that tests need not release it. The status check is EXPECT rather than ASSERT because ASSERT
// can only be used in functions returning void.
Bytes encode(const Bytes &rgba, int w, int h) {
    uint8_t *png = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(icon_png_codec()->encode(rgba.data(), w, h, &png, &size), ICON_OK);
    Bytes out(png, png + size);
    std::free(png);
    return out;
}

std::vector<std::string> names_in(const std::string &path) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(path))
        names.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting keeps the order of the traces the same
    // from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

std::string as_string(const Bytes &b) {
    return std::string(b.begin(), b.end());
}

using test_support::chunk_crc32;
using test_support::put_be32;
using test_support::put_png_chunk;

// The signature and an IHDR for an 8-bit RGBA picture of the given sides,
// then IEND: a stream whose header alone is under test.
Bytes header_only(uint32_t w, uint32_t h) {
    // The signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, CRC 4), so the
    // header's CRC lies at bytes 29 to 32. Tests that damage it count on this layout.
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put_be32(&ihdr, w);
    put_be32(&ihdr, h);
    // Depth 8, colour type 6 (RGBA), then compression, filter and interlace methods all 0. With
    // the two sides this makes the 13 bytes an IHDR must have.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // depth, colour type, methods
    put_png_chunk(&out, "IHDR", ihdr);
    put_png_chunk(&out, "IEND", {});
    return out;
}

// ---- every colour type and depth against the references ------------------

TEST(PngDecode, EveryColourTypeAndDepthAsPillowAndImageMagickDecodeIt) {
    if (!png_reference::available(Decoder::Pillow) ||
        !png_reference::available(Decoder::ImageMagick))
        GTEST_SKIP() << "needs Pillow and ImageMagick";
    Scratch dir;
    std::string out;
    // The script fills the directory "in"; the two conversions below read files it made, so a
    // failure here has to end the test.
    ASSERT_EQ(
        png_reference::run("/usr/bin/python3 " +
                               png_reference::quote(ICONLIB_SOURCE_DIR "/tests/png/make_pngs.py") +
                               " " + png_reference::quote(dir.file("in")),
                           &out),
        0);
    // Interlaced streams (Adam7), written by ImageMagick.
    ASSERT_EQ(
        png_reference::run("/usr/bin/convert " + png_reference::quote(dir.file("in/ct6_16.png")) +
                               " -interlace PNG " +
                               png_reference::quote("png64:" + dir.file("in/adam7_rgba16.png")),
                           &out),
        0);
    ASSERT_EQ(png_reference::run(
                  "/usr/bin/convert " + png_reference::quote(dir.file("in/ct3_4_trns.png")) +
                      " -interlace PNG " + png_reference::quote(dir.file("in/adam7_palette.png")),
                  &out),
              0);
    int files = 0;
    // The names are listed only after both conversions, so the interlaced files are compared along
    // with the script's own.
    for (const std::string &name : names_in(dir.file("in"))) {
        SCOPED_TRACE(name);
        const std::string path = dir.file("in/" + name);
        uint8_t *rgba = nullptr;
        int32_t w = 0, h = 0;
        ASSERT_EQ(icon_png_read_file(path.c_str(), &rgba, &w, &h), ICON_OK);
        // The picture is copied and its buffer freed at once, so that an ASSERT failing further
        // down cannot leave it allocated.
        const Bytes ours(rgba, rgba + std::size_t(w) * h * 4);
        std::free(rgba);
        // The codec gives the same picture from the stream in memory.
        const std::string stream = read_file(path);
        // Filled with a value other than zero, so that pixels the decoder failed to write would
        // show up as differences.
        Bytes again(ours.size(), 0xAB);
        EXPECT_EQ(icon_png_codec()->decode(reinterpret_cast<const uint8_t *>(stream.data()),
                                           uint32_t(stream.size()), again.data(), w, h),
                  ICON_OK);
        EXPECT_EQ(again, ours);

        Bytes pillow, magick;
        std::string error;
        ASSERT_TRUE(png_reference::decode_file(Decoder::Pillow, path, w, h, &pillow, &error))
            << error;
        ASSERT_TRUE(png_reference::decode_file(Decoder::ImageMagick, path, w, h, &magick, &error))
            << error;
        const png_reference::Agreement a = png_reference::compare(ours, pillow, magick, w, false);
        EXPECT_EQ(a.first_difference, "");
        // 16-bit channels are where the references part (Pillow clips 16-bit
        // grey at 255, ImageMagick rounds where we keep the high byte); every
        // other file they decode alike throughout.
        if (name.find("_16") == std::string::npos && name.find("16.png") == std::string::npos) {
            // The exemption goes by file name: "ct6_16.png" is caught by "_16" and
            // "adam7_rgba16.png" by "16.png", while "ct3_4_trns.png" has to be decoded alike by
            // both references.
            EXPECT_EQ(a.disagreed, 0);
        }
        ++files;
    }
    // An exact count, the two interlaced files included, so that a generator writing fewer files
    // cannot let the test pass on less than the full set. It has to change whenever a picture is
    // added to or dropped from the set.
    EXPECT_EQ(files, 28);
}

// ---- the codec's contract ---------------------------------------------------

TEST(PngCodec, EncodedPicturesDecodeExactly) {
    for (const auto &[w, h] :
         std::vector<std::pair<int, int>>{{1, 1}, {13, 7}, {256, 256}, {300, 2}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // The seed differs with the size, for example 13007 for 13 x 7, so each case has its own
        // noise and a failure can be repeated.
        const Bytes picture = random_picture(w, h, unsigned(w * 1000 + h));
        const Bytes png = encode(picture, w, h);
        ASSERT_GT(png.size(), 8u);
        Bytes back(picture.size());
        EXPECT_EQ(icon_png_codec()->decode(png.data(), uint32_t(png.size()), back.data(), w, h),
                  ICON_OK);
        EXPECT_EQ(back, picture);
    }
}

// The image data of a stream inflated: every row's filter type byte and its
// filtered bytes.
Bytes inflated_rows(const Bytes &png, std::size_t rows_size) {
    Bytes data;
    // The walk starts behind the 8-byte signature. A chunk takes at least 12 bytes (length, type
    // and CRC of 4 each), so the condition also keeps the reads of length and type inside the
    // stream.
    for (std::size_t pos = 8; pos + 12 <= png.size();) {
        const std::size_t length = (std::size_t{png[pos]} << 24) |
                                   (std::size_t{png[pos + 1]} << 16) |
                                   (std::size_t{png[pos + 2]} << 8) | png[pos + 3];
        // An encoder may split the image data over several IDAT chunks; together they form one
        // zlib stream, so their contents are joined before inflating.
        if (std::memcmp(&png[pos + 4], "IDAT", 4) == 0)
            data.insert(data.end(), png.begin() + long(pos + 8),
                        png.begin() + long(pos + 8 + length));
        pos += 12 + length;
    }
    // One byte more than expected, so that a stream holding too much is noticed: one extra byte
    // comes back as a larger size, and more than that makes uncompress fail for want of room.
    Bytes rows(rows_size + 1);
    uLongf got = uLongf(rows.size());
    EXPECT_EQ(uncompress(rows.data(), &got, data.data(), uLong(data.size())), Z_OK);
    // Cut to what was really inflated, so the caller's size comparison also notices missing bytes.
    rows.resize(got);
    return rows;
}

// The encoder picks each row's filter itself; its rows must be filtered
// exactly as libspng filters them when it chooses among None, Sub and Up on
// its own (the deflating of the rows is the encoder's own).
TEST(PngCodec, RowFiltersAreTheOnesLibspngWouldChoose) {
    // Encodes the same pixels with libspng alone, allowed only the filters None, Sub and Up, to
    // give the reference stream.
    const auto libspng_choice = [](const Bytes &rgba, int w, int h) {
        spng_ctx *ctx = spng_ctx_new(SPNG_CTX_ENCODER);
        spng_ihdr ihdr{};
        ihdr.width = uint32_t(w), ihdr.height = uint32_t(h), ihdr.bit_depth = 8;
        ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
        spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
        spng_set_option(ctx, SPNG_FILTER_CHOICE,
                        SPNG_FILTER_CHOICE_NONE | SPNG_FILTER_CHOICE_SUB | SPNG_FILTER_CHOICE_UP);
        spng_set_ihdr(ctx, &ihdr);
        // SPNG_FMT_PNG says the pixels are already laid out as the header describes, and
        // SPNG_ENCODE_FINALIZE makes libspng close the stream with IEND.
        EXPECT_EQ(
            spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
            0);
        std::size_t size = 0;
        int e = 0;
        // libspng gives the buffer away with this call, so it is freed here separately from the
        // context.
        auto *stream = static_cast<uint8_t *>(spng_get_png_buffer(ctx, &size, &e));
        Bytes out(stream, stream + size);
        std::free(stream);
        spng_ctx_free(ctx);
        return out;
    };
    struct Case {
        const char *name;
        int w, h;
        // A plain function pointer giving channel c of pixel (x, y); the lambdas in the table
        // convert to it because they capture nothing.
        uint8_t (*byte)(int x, int y, int c);
    };
    const Case cases[] = {
        {"flat", 16, 16, [](int, int, int c) { return uint8_t(c * 60); }},
        {"horizontal ramp", 48, 48, [](int x, int, int c) { return uint8_t(x * 5 + c); }},
        {"vertical ramp", 32, 64, [](int, int y, int c) { return uint8_t(y * 3 + c); }},
        {"soft gradient", 256, 256,
         [](int x, int y, int c) {
             // The last channel runs from 64 to 64 + 191 = 255, so it never overflows a byte, and
             // the product is masked to 8 bits.
             const int v[4] = {x, y, (x * y) & 255, 64 + (x + y) % 192};
             return uint8_t(v[c]);
         }},
        // Differences near +-128, where signed and unsigned sums part.
        {"steps of 128", 20, 9, [](int x, int y, int c) { return uint8_t((x + y + c) * 127); }},
        {"one pixel", 1, 1, [](int, int, int c) { return uint8_t(200 + c); }},
        {"one column", 1, 40, [](int, int y, int c) { return uint8_t(y * y + c); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Bytes picture(std::size_t(k.w) * k.h * 4);
        for (int y = 0; y < k.h; ++y)
            for (int x = 0; x < k.w; ++x)
                for (int c = 0; c < 4; ++c)
                    picture[(std::size_t(y) * k.w + x) * 4 + c] = k.byte(x, y, c);
        // Each row is one filter type byte and 4 bytes a pixel: the 16 x 16 case has 16 * 65 =
        // 1040 bytes, the single pixel 5.
        const std::size_t rows = std::size_t(k.h) * (1 + 4 * std::size_t(k.w));
        const Bytes ours = inflated_rows(encode(picture, k.w, k.h), rows);
        EXPECT_EQ(ours.size(), rows);
        // The inflated rows are compared and not the streams, since two deflaters may pack the
        // same rows differently. Equal rows mean equal filter types as well as equal filtered
        // bytes.
        EXPECT_EQ(ours, inflated_rows(libspng_choice(picture, k.w, k.h), rows));
    }
    // Noise gives no filter a clear advantage, so the choice hangs on small differences between
    // the sums. The rows come to 33 * 245 = 8085 bytes.
    const Bytes noise = random_picture(61, 33, 7);
    const std::size_t rows = 33 * (1 + 4 * 61);
    EXPECT_EQ(inflated_rows(encode(noise, 61, 33), rows),
              inflated_rows(libspng_choice(noise, 61, 33), rows));
}

TEST(PngCodec, BadArgumentsAndStreams) {
    const Bytes picture = random_picture(16, 64, 7);
    const Bytes png = encode(picture, 16, 64);
    // Marker values that no successful call would leave, checked after the refused calls: an
    // encoder that refuses its arguments must not touch the outputs.
    uint8_t *out = reinterpret_cast<uint8_t *>(1);
    uint32_t size = 77;
    EXPECT_EQ(icon_png_codec()->encode(picture.data(), 0, 4, &out, &size), ICON_ERR_FORMAT);
    EXPECT_EQ(icon_png_codec()->encode(nullptr, 4, 4, &out, &size), ICON_ERR_FORMAT);
    EXPECT_EQ(icon_png_codec()->encode(picture.data(), ICON_PNG_MAX_SIDE + 1, 1, &out, &size),
              ICON_ERR_FORMAT);
    EXPECT_EQ(out, reinterpret_cast<uint8_t *>(1));
    EXPECT_EQ(size, 77u);

    Bytes corrupt = png;
    corrupt[png.size() / 2] ^= 0x5A;  // inside IDAT: its CRC no longer holds
    Bytes bad_crc = header_only(16, 64);
    // Byte 29 is the first of that CRC: 8 for the signature, 4 for the length, 4 for the type and
    // 13 of data come before it.
    bad_crc[29] ^= 1;  // the IHDR CRC
    struct Case {
        const char *name;
        Bytes stream;
        int width, height, status;
        bool cleared;  // no row could be decoded
    };
    // The statuses part two kinds of failure: a stream that ends too early, even within the
    // signature, is ICON_ERR_READ, while one whose bytes are wrong or whose size is not the one
    // asked for is ICON_ERR_FORMAT.
    const Case cases[] = {
        {"size other than the header's", png, 16, 63, ICON_ERR_FORMAT, true},
        {"width other than the header's", png, 17, 64, ICON_ERR_FORMAT, true},
        {"no signature", Bytes(png.begin() + 1, png.end()), 16, 64, ICON_ERR_FORMAT, true},
        {"half a signature", Bytes(png.begin(), png.begin() + 4), 16, 64, ICON_ERR_READ, true},
        {"signature only", Bytes(png.begin(), png.begin() + 8), 16, 64, ICON_ERR_READ, true},
        {"damaged image data", corrupt, 16, 64, ICON_ERR_FORMAT, false},
        {"damaged header CRC", bad_crc, 16, 64, ICON_ERR_FORMAT, true},
        {"0 x 0 header", header_only(0, 0), 1, 1, ICON_ERR_FORMAT, true},
        {"header without image data", header_only(16, 64), 16, 64, ICON_ERR_FORMAT, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with 0xEE so that a picture the decoder cleared can be told from one it never
        // touched.
        Bytes rgba(std::size_t(c.width) * c.height * 4, 0xEE);
        const long live = seam::live();
        EXPECT_EQ(icon_png_codec()->decode(c.stream.data(), uint32_t(c.stream.size()), rgba.data(),
                                           c.width, c.height),
                  c.status);
        EXPECT_EQ(seam::live(), live);
        // With damaged image data, rows ahead of the damage may already have been decoded, so
        // nothing is asked of the picture there.
        if (c.cleared) {
            EXPECT_EQ(rgba, Bytes(rgba.size(), 0)) << "nothing decoded, the picture is cleared";
        }
    }
    Bytes rgba(4);
    EXPECT_EQ(icon_png_codec()->decode(nullptr, 0, rgba.data(), 1, 1), ICON_ERR_FORMAT);
    EXPECT_EQ(icon_png_codec()->decode(png.data(), uint32_t(png.size()), nullptr, 16, 64),
              ICON_ERR_FORMAT);
}

TEST(PngCodec, StreamCutShortKeepsTheRowsItHolds) {
    // Rows of one colour each compress to a few bytes apiece, so a stream cut
    // in the middle of its image data still holds the top rows whole.
    const int w = 32, h = 64;
    Bytes picture(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = &picture[(std::size_t(y) * w + x) * 4];
            // Alpha is 255 in every row, so a zeroed row cannot be mistaken for a decoded one. No
            // two rows are alike, as the first channel runs from 0 to 252 in steps of 4 without
            // wrapping.
            p[0] = uint8_t(y * 4), p[1] = uint8_t(255 - y), p[2] = uint8_t(y * y), p[3] = 255;
        }
    Bytes png = encode(picture, w, h);
    // Half the stream is gone, and IEND with it, so the decoder runs out of input in the middle of
    // the rows.
    png.resize(png.size() / 2);
    Bytes rgba(picture.size(), 0xEE);
    EXPECT_EQ(icon_png_codec()->decode(png.data(), uint32_t(png.size()), rgba.data(), w, h),
              ICON_ERR_READ);
    EXPECT_TRUE(std::equal(rgba.begin(), rgba.begin() + w * 4, picture.begin()))
        << "the first row is whole";
    // The buffer held 0xEE before the call, so zeros here were written by the decoder: rows it
    // cannot fill are cleared, even though the call reports a failure.
    EXPECT_EQ(Bytes(rgba.end() - w * 4, rgba.end()), Bytes(std::size_t(w) * 4, 0))
        << "the last row is transparent";
}

TEST(PngCodec, AllocationFailuresGiveOutOfMemoryAndLeakNothing) {
    const Bytes picture = random_picture(40, 30, 3);
    const long live = seam::live();
    const long encoder_allocations = seam::for_each_failure(
        [&] {
            uint8_t *png = nullptr;
            uint32_t size = 0;
            const int status = icon_png_codec()->encode(picture.data(), 40, 30, &png, &size);
            if (status == ICON_OK) std::free(png);
        },
        [&](long k) { EXPECT_EQ(seam::live(), live) << "allocation " << k << " refused"; });
    // Guards the test itself: if no allocation of the encoder went through the seam, nothing would
    // have been refused and the loop would have proved nothing.
    EXPECT_GT(encoder_allocations, 0);

    const Bytes png = encode(picture, 40, 30);
    Bytes rgba(picture.size());
    // The count taken before the encoder's runs is the measure here as well: a decode has to give
    // back whatever it allocated, whether it fails or succeeds.
    seam::for_each_failure(
        [&] {
            const int status =
                icon_png_codec()->decode(png.data(), uint32_t(png.size()), rgba.data(), 40, 30);
            // The decompressor's own failures reach us as a broken stream.
            EXPECT_TRUE(status == ICON_OK || status == ICON_ERR_MEMORY || status == ICON_ERR_FORMAT)
                << status;
        },
        [&](long k) { EXPECT_EQ(seam::live(), live) << "allocation " << k << " refused"; });
}

// ---- .png files -------------------------------------------------------------

TEST(PngFile, WrittenFilesReadBackAndReplaceWhole) {
    Scratch dir;
    const Bytes picture = random_picture(20, 10, 11);
    const std::string path = dir.file("p.png");
    // The file has to exist beforehand, with a mode a new file would not normally get, to show
    // that replacing it carries its permissions over.
    write_file(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(icon_png_write_file(path.c_str(), picture.data(), 20, 10), ICON_OK);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask leaves out the file type bits, which stat reports in the same field.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file's permissions stay";
    uint8_t *rgba = nullptr;
    int32_t w = 0, h = 0;
    ASSERT_EQ(icon_png_read_file(path.c_str(), &rgba, &w, &h), ICON_OK);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(Bytes(rgba, rgba + picture.size()), picture);
    std::free(rgba);
    EXPECT_EQ(dir.entries().size(), 1u) << "no temporary file left";

    // A failed write leaves nothing behind and the old file as it was.
    const std::string before = read_file(path);
    // A width of 0 is refused as a bad picture, while a missing directory is a failure to open;
    // the checks after both show that the existing file and its directory were left alone.
    EXPECT_EQ(icon_png_write_file(path.c_str(), picture.data(), 0, 10), ICON_ERR_FORMAT);
    EXPECT_EQ(icon_png_write_file(dir.file("none/p.png").c_str(), picture.data(), 20, 10),
              ICON_ERR_OPEN);
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(dir.entries().size(), 1u);
    // On Linux every write to /dev/full fails for lack of space, which gives a write error without
    // filling a disk. Where the device is missing or not writable this step is left out.
    if (::access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(icon_png_write_file("/dev/full", picture.data(), 20, 10), ICON_ERR_WRITE);
    }
}

TEST(PngFile, FilesThatAreNoPictureGiveTheirStatus) {
    Scratch dir;
    const Bytes picture = random_picture(16, 64, 5);
    const Bytes png = encode(picture, 16, 64);
    write_file(dir.file("cut.png"), as_string(Bytes(png.begin(), png.begin() + png.size() / 2)));
    write_file(dir.file("zero.png"), as_string(header_only(0, 0)));
    write_file(dir.file("wide.png"), as_string(header_only(100000, 1)));
    write_file(dir.file("text.png"), "this is no picture\n");
    write_file(dir.file("empty.png"), "");
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here, so
    // a reader that simply opened it would hang the test. ICON_ERR_OPEN is expected instead.
    ASSERT_EQ(::mkfifo(dir.file("fifo.png").c_str(), 0600), 0);
    struct Case {
        const char *name;
        int status;
    };
    const Case cases[] = {
        {"cut.png", ICON_ERR_READ},     {"zero.png", ICON_ERR_FORMAT},
        {"wide.png", ICON_ERR_FORMAT},  {"text.png", ICON_ERR_FORMAT},
        {"empty.png", ICON_ERR_FORMAT}, {"fifo.png", ICON_ERR_OPEN},
        {"missing.png", ICON_ERR_OPEN}, {"", ICON_ERR_OPEN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Marker values again: when reading fails, the caller's variables keep what they held, so
        // a caller must look at the status before using or freeing the picture.
        uint8_t *rgba = reinterpret_cast<uint8_t *>(1);
        int32_t w = -5, h = -5;
        const long live = seam::live();
        EXPECT_EQ(icon_png_read_file(dir.file(c.name).c_str(), &rgba, &w, &h), c.status);
        EXPECT_EQ(seam::live(), live);
        EXPECT_EQ(rgba, reinterpret_cast<uint8_t *>(1));
        EXPECT_EQ(w, -5);
    }
    uint8_t *rgba = nullptr;
    int32_t w = 0, h = 0;
    // Linux lets a directory be opened read-only and fails only the read, yet the status asked for
    // is the one for a file that cannot be opened.
    EXPECT_EQ(icon_png_read_file(dir.path().c_str(), &rgba, &w, &h), ICON_ERR_OPEN)
        << "a directory";
    // The same status code has a text of its own for PNG files, different from the general one.
    EXPECT_STRNE(icon_png_status_text(ICON_ERR_FORMAT), icon_status_text(ICON_ERR_FORMAT));
}

TEST(PngFile, ReadingUnderAllocationFailure) {
    Scratch dir;
    const std::string path = dir.file("p.png");
    const Bytes picture = random_picture(33, 17, 9);
    ASSERT_EQ(icon_png_write_file(path.c_str(), picture.data(), 33, 17), ICON_OK);
    // Counted after the file is written, so that only what reading allocates is measured.
    const long live = seam::live();
    seam::for_each_failure(
        [&] {
            uint8_t *rgba = nullptr;
            int32_t w = 0, h = 0;
            const int status = icon_png_read_file(path.c_str(), &rgba, &w, &h);
            if (status == ICON_OK) {
                std::free(rgba);
            } else {
                // As with the codec, a refusal inside the decompressor may surface as a broken
                // stream, so ICON_ERR_FORMAT is accepted beside ICON_ERR_MEMORY.
                EXPECT_TRUE(status == ICON_ERR_MEMORY || status == ICON_ERR_FORMAT) << status;
            }
        },
        [&](long k) { EXPECT_EQ(seam::live(), live) << "allocation " << k << " refused"; });
}

}  // namespace

namespace {

// Reads a big-endian number, as PNG stores them. The bytes are widened to unsigned first, because
// shifting a byte of 128 or more by 24 would overflow a signed int.
uint32_t be32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The CRC of every chunk set right again, so that a change inside a chunk
// reaches the checks behind the CRC.
void fix_crcs(Bytes *png) {
    for (std::size_t pos = 8; pos + 12 <= png->size();) {
        const uint32_t length = be32(png->data() + pos);
        // A length reaching past the end leaves no place for a CRC, so the walk stops and later
        // chunks keep theirs. The subtraction cannot wrap, since the loop condition ensures 12
        // bytes from pos on.
        if (length > png->size() - pos - 12) break;
        // A chunk's CRC covers its type and data but not its length, hence the start at pos + 4
        // and the 4 added bytes.
        const uint32_t crc = chunk_crc32(png->data() + pos + 4, length + 4);
        for (int k = 0; k < 4; ++k)
            (*png)[pos + 8 + length + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
        pos += 12 + length;
    }
}

// Only the status matters here; the pixels go into a buffer that is dropped.
int full_decode(const Bytes &png, int w, int h) {
    Bytes rgba(std::size_t(w) * h * 4);
    return icon_png_codec()->decode(png.data(), static_cast<uint32_t>(png.size()), rgba.data(), w,
                                    h);
}

int check(const Bytes &png, int32_t *w = nullptr, int32_t *h = nullptr) {
    return icon_png_check_plain_stream(png.data(), static_cast<uint32_t>(png.size()), w, h);
}

// The quick check passes a whole stream, and passes a changed or shortened
// one only where a full decode takes it whole too: every proper prefix, and
// every byte changed (CRCs set right after, so the inner checks are reached).
TEST(PngCheck, PassesOnlyStreamsThatDecodeWhole) {
    // A small picture, since the loops below run the check for every prefix and three times for
    // nearly every byte.
    const int w = 9, h = 6;
    const Bytes png = encode(random_picture(w, h, 21), w, h);
    int32_t cw = 0, ch = 0;
    ASSERT_EQ(check(png, &cw, &ch), ICON_OK);
    EXPECT_EQ(cw, w);
    EXPECT_EQ(ch, h);
    for (std::size_t n = 0; n < png.size(); ++n)
        EXPECT_NE(check(Bytes(png.begin(), png.begin() + static_cast<long>(n))), ICON_OK) << n;
    int passed = 0;
    // The signature is left as it is; changes begin with the first chunk. The three masks flip the
    // lowest bit, the highest bit and all bits of a byte.
    for (std::size_t i = 8; i < png.size(); ++i)
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            Bytes changed = png;
            changed[i] ^= flip;
            fix_crcs(&changed);  // a change to a CRC itself is undone here
            // A changed CRC byte has been put right by now and the stream equals the original, so
            // its passing would say nothing.
            if (changed == png || check(changed) != ICON_OK) continue;
            ++passed;
            EXPECT_EQ(full_decode(changed, w, h), ICON_OK) << "byte " << i << " ^ " << int(flip);
        }
    // The decode above only shows that what passed is decodable; this bound also keeps down how
    // many changes get through at all.
    EXPECT_LE(passed, 3) << "changes to the header or the image data pass";

    // A chunk's CRC wrong; an unknown critical chunk; a row of filter type 5;
    // another form of PNG (8-bit grey).
    Bytes bad_crc = png;
    bad_crc[8 + 12 + 13] ^= 1;  // the first byte after the header: IDAT's length
    bad_crc[8 + 12] ^= 1;       // the header's CRC
    EXPECT_EQ(check(bad_crc), ICON_ERR_FORMAT);
    Bytes critical = png;
    // Byte 33 is the first after the header chunk (8 + 25). The 12 bytes are an empty chunk whose
    // CRC is filled in next, so that the refusal comes from its type. An upper-case first letter
    // marks a chunk as critical, one a decoder must know.
    critical.insert(critical.begin() + 33, {0, 0, 0, 0, 'Q', 'Q', 'Q', 'Q', 0, 0, 0, 0});
    fix_crcs(&critical);
    EXPECT_EQ(check(critical), ICON_ERR_FORMAT);
    Bytes ancillary = png;
    // The same chunk with a lower-case first letter, which marks it as ancillary: a decoder may
    // skip it, so the stream still passes.
    ancillary.insert(ancillary.begin() + 33, {0, 0, 0, 0, 'q', 'Q', 'Q', 'Q', 0, 0, 0, 0});
    fix_crcs(&ancillary);
    EXPECT_EQ(check(ancillary), ICON_OK);

    // Rows of the header's size, compressed into one image data chunk.
    const auto stream_of = [&png](const Bytes &rows) {
        // compressBound gives the largest size the packed rows can take, so compress cannot run
        // out of room.
        Bytes packed(compressBound(static_cast<uLong>(rows.size())));
        uLongf packed_size = static_cast<uLongf>(packed.size());
        if (compress(packed.data(), &packed_size, rows.data(), static_cast<uLong>(rows.size())) !=
            Z_OK)
            std::abort();
        // The signature and header of the real stream, so the 9 x 6 size and the RGBA form stay
        // while the rows are replaced.
        Bytes out(png.begin(), png.begin() + 33);
        const auto length = static_cast<uint32_t>(packed_size);
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(length >> (24 - 8 * k)));
        out.insert(out.end(), {'I', 'D', 'A', 'T'});
        out.insert(out.end(), packed.begin(), packed.begin() + static_cast<long>(length));
        // Four zeros stand for the image data's CRC and four for IEND's length of 0; the last four
        // are IEND's CRC. The call below fills in both CRCs.
        out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0, 0, 0, 0});
        fix_crcs(&out);
        return out;
    };
    // 6 rows of 37 bytes, 222 in all; zeros make each row filter type 0 with blank pixels. This
    // stream has to pass first, so that the refusals below can be put down to the one thing
    // changed.
    Bytes rows(std::size_t(h) * (1 + 4 * w), 0);
    EXPECT_EQ(check(stream_of(rows)), ICON_OK);
    // Index 37 is where the second row begins. PNG defines filter types 0 to 4, so 5 is the first
    // invalid one.
    rows[1 + 4 * w] = 5;  // the second row's filter type
    EXPECT_EQ(check(stream_of(rows)), ICON_ERR_FORMAT);
    // Put back to a valid filter type, so that only the amount of data is wrong in the next two
    // checks: 223 bytes, then 221.
    rows[1 + 4 * w] = 0;
    rows.push_back(0);  // one byte more than the rows
    EXPECT_EQ(check(stream_of(rows)), ICON_ERR_FORMAT);
    rows.resize(rows.size() - 2);  // one byte fewer
    EXPECT_EQ(check(stream_of(rows)), ICON_ERR_FORMAT);

    Bytes grey = png;
    // Index 25: the signature, the chunk's length and type, then 4 bytes of width, 4 of height and
    // 1 of depth come before the colour type. With the CRC set right, the refusal has to come from
    // the changed form.
    grey[8 + 8 + 9] = 0;  // colour type 0
    fix_crcs(&grey);
    EXPECT_EQ(check(grey), ICON_ERR_FORMAT);
}

}  // namespace
