// Animated PNG streams: every stream written keeps the format's rules
// (checked chunk by chunk below: CRCs, the order of IHDR, acTL, fcTL, IDAT
// and fdAT, one sequence counting from 0, frame regions inside the canvas,
// the control values the format defines), each frame's image data decodes
// to its picture, delays are stored as the nearest 16-bit fraction, and
// Pillow plays the frames with their durations. Bad arguments and refused
// allocations give their status with nothing left allocated.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "chunk_crc.hpp"
#include "iconlib_png.h"
#include "peer_support.hpp"
#include "scratch_dir.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using test_support::chunk_crc32;
using test_support::put_png_chunk;

// PNG numbers are big-endian. Each byte is widened before its shift, so a first byte of 0x80 or
// more does not land in the sign bit of an int. The caller must know that four bytes are there.
uint32_t be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t be16(const uint8_t *p) {
    return uint16_t((p[0] << 8) | p[1]);
}

// The standard fixes the output of mt19937, so a seed gives the same picture on every platform.
// Tests compare pictures by value and rely on different seeds giving different ones.
Bytes picture(int w, int h, unsigned seed) {
    // Flat runs and noise, as icon art has both.
    std::mt19937 gen(seed);
    Bytes rgba(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        // In each run of seven pixels four are flat and three are noise. Seed 2 makes the flat
        // ones 80, 81, 82, 83.
        const bool flat = (i / 4) % 7 < 4;
        for (int c = 0; c < 4; ++c) rgba[i + c] = flat ? uint8_t(seed * 40 + c) : uint8_t(gen());
    }
    return rgba;
}

// One frame as the stream gives it.
struct Frame {
    uint32_t width = 0, height = 0, x = 0, y = 0;
    uint16_t delay_num = 0, delay_den = 0;
    uint8_t dispose = 0, blend = 0;
    Bytes data;  // the image data, one zlib stream
};

// What a stream holds, read by the format's rules; *error says what broke
// the first rule that did not hold.
struct Animated {
    // declared_frames is what acTL promises. It is compared with frames.size() only at the end of
    // the stream, when both are known.
    uint32_t width = 0, height = 0, plays = 0, declared_frames = 0;
    Bytes header;  // IHDR data
    bool still_image_is_first_frame = false;
    std::vector<Frame> frames;
};

// Walks the chunks once, with flags for what has been seen, and stops at the first broken rule.
// Each failing return assigns the message and then yields false through the comma operator. After
// a false return *a holds only what was read up to that point.
bool read_animated(const Bytes &png, Animated *a, std::string *error) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) {
        *error = "no signature";
        return false;
    }
    std::size_t pos = 8;
    // fcTL and fdAT share this one counter. A stream of two frames with one fdAT runs fcTL 0, IDAT
    // with no number, fcTL 1, fdAT 2.
    uint32_t next_sequence = 0;
    bool seen_actl = false, seen_idat = false, idat_done = false, seen_iend = false;
    std::string last;
    while (pos < png.size()) {
        // A chunk without data still takes 12 bytes: length, type and CRC, four each. This check
        // comes first so that the subtraction of 12 in the next length test cannot wrap.
        if (png.size() - pos < 12) return *error = "a chunk is cut short", false;
        const uint32_t length = be32(&png[pos]);
        if (length > 0x7FFFFFFFu || length > png.size() - pos - 12)
            return *error = "a chunk runs past the end", false;
        const std::string type(png.begin() + long(pos) + 4, png.begin() + long(pos) + 8);
        const uint8_t *data = &png[pos + 8];
        // The CRC covers the type and the data but not the length, hence the start at pos + 4 and
        // the 4 extra bytes.
        if (chunk_crc32(&png[pos + 4], length + 4) != be32(data + length))
            return *error = type + ": CRC", false;
        if (seen_iend) return *error = "a chunk after IEND", false;
        if (pos == 8 && type != "IHDR") return *error = "IHDR is not first", false;
        // The first other chunk after an IDAT closes the run for good, so an IDAT met later is
        // refused in its own branch.
        if (last == "IDAT" && type != "IDAT") idat_done = true;
        if (type == "IHDR") {
            // The position test also refuses a second IHDR further on.
            if (length != 13 || pos != 8) return *error = "IHDR", false;
            a->header.assign(data, data + 13);
            a->width = be32(data), a->height = be32(data + 4);
        } else if (type == "acTL") {
            if (length != 8 || seen_actl || seen_idat) return *error = "acTL misplaced", false;
            seen_actl = true;
            a->declared_frames = be32(data), a->plays = be32(data + 4);
            if (a->declared_frames == 0) return *error = "acTL: no frames", false;
        } else if (type == "fcTL") {
            if (length != 26 || !seen_actl) return *error = "fcTL", false;
            // The counter moves on as it is compared, so a gap and a repeated number both fail at
            // the chunk where they occur.
            if (be32(data) != next_sequence++) return *error = "fcTL: sequence", false;
            Frame f;
            f.width = be32(data + 4), f.height = be32(data + 8);
            f.x = be32(data + 12), f.y = be32(data + 16);
            f.delay_num = be16(data + 20), f.delay_den = be16(data + 22);
            f.dispose = data[24], f.blend = data[25];
            // The sums are made in 64 bits. In 32 bits, an offset of 0xFFFFFFFF plus a width of 2
            // would wrap to 1 and pass as inside the canvas.
            if (f.width == 0 || f.height == 0 || uint64_t(f.x) + f.width > a->width ||
                uint64_t(f.y) + f.height > a->height)
                return *error = "fcTL: the region leaves the canvas", false;
            if (f.dispose > 2 || f.blend > 1) return *error = "fcTL: dispose or blend", false;
            // A control chunk before any IDAT describes the still image itself, so its region has
            // to be the whole canvas.
            if (a->frames.empty() && !seen_idat &&
                (f.x != 0 || f.y != 0 || f.width != a->width || f.height != a->height))
                return *error = "fcTL: the first frame is not the whole image", false;
            // This must run before the push_back below, because frames.empty() is what tells that
            // this is the first frame.
            if (a->frames.empty() && !seen_idat) a->still_image_is_first_frame = true;
            // A new control chunk ends the frame before it, which must have received its data by
            // now. The last frame has no successor, so it is checked after the loop.
            if (!a->frames.empty() && a->frames.back().data.empty())
                return *error = "fcTL: the frame before holds no data", false;
            a->frames.push_back(f);
        } else if (type == "IDAT") {
            if (idat_done) return *error = "IDAT chunks not together", false;
            seen_idat = true;
            // Several IDAT chunks join into one zlib stream. When no fcTL came before them, the
            // still image is not part of the animation and its data is not kept.
            if (a->still_image_is_first_frame)
                a->frames.back().data.insert(a->frames.back().data.end(), data, data + length);
        } else if (type == "fdAT") {
            if (!seen_idat || length < 4 || a->frames.empty())
                return *error = "fdAT misplaced", false;
            // The first frame already has its data from IDAT, so an fdAT can only follow a second
            // fcTL.
            if (a->frames.size() == 1 && a->still_image_is_first_frame)
                return *error = "fdAT for the still image's frame", false;
            if (be32(data) != next_sequence++) return *error = "fdAT: sequence", false;
            // The first four bytes are the sequence number. Skipping them leaves the joined data a
            // plain zlib stream, as IDAT would hold it, which decode_frame depends on.
            a->frames.back().data.insert(a->frames.back().data.end(), data + 4, data + length);
        } else if (type == "IEND") {
            seen_iend = true;
        } else if (type[0] >= 'A' && type[0] <= 'Z') {
            // An upper-case first letter marks a chunk that a decoder may not ignore. Chunks with
            // a lower-case one pass unread. PLTE has no branch of its own and so ends here too.
            return *error = "an unknown critical chunk " + type, false;
        }
        last = type;
        pos += 12 + length;
    }
    // A stream that simply stops after a whole chunk leaves the loop without an error, so the
    // missing pieces are caught here.
    if (!seen_iend || !seen_idat || !seen_actl) return *error = "IEND, IDAT or acTL missing", false;
    if (a->frames.size() != a->declared_frames)
        return *error = "acTL counts " + std::to_string(a->declared_frames) + " frames, the " +
                        "stream holds " + std::to_string(a->frames.size()),
               false;
    if (!a->frames.empty() && a->frames.back().data.empty())
        return *error = "the last frame holds no data", false;
    return true;
}

// A frame's picture: its image data as the only image of a plain stream,
// decoded by the codec.
Bytes decode_frame(const Animated &a, const Frame &f) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header = a.header;
    // Only the width and height of the copied IHDR are replaced, most significant byte first, so
    // 300 becomes 0, 0, 1, 44. Bit depth and colour type stay as the stream declared them, since
    // they hold for every frame.
    for (int k = 0; k < 4; ++k) header[k] = uint8_t(f.width >> (24 - 8 * k));
    for (int k = 0; k < 4; ++k) header[4 + k] = uint8_t(f.height >> (24 - 8 * k));
    put_png_chunk(&png, "IHDR", header.data(), header.size());
    put_png_chunk(&png, "IDAT", f.data.data(), f.data.size());
    put_png_chunk(&png, "IEND", nullptr, 0);
    Bytes rgba(std::size_t(f.width) * f.height * 4);
    // A failed decode is recorded as a test failure, and the buffer is still returned for the
    // caller to compare.
    EXPECT_EQ(icon_png_codec()->decode(png.data(), uint32_t(png.size()), rgba.data(),
                                       int32_t(f.width), int32_t(f.height)),
              ICON_OK);
    return rgba;
}

// Copies the stream into a vector and frees the encoder's buffer, which belongs to the caller and
// comes from malloc. If encoding fails with png still null, the result is empty and read_animated
// reports that there is no signature.
Bytes encode(const std::vector<IconApngFrame> &frames, int w, int h, uint32_t plays = 0) {
    uint8_t *png = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(icon_apng_encode(frames.data(), uint32_t(frames.size()), w, h, plays, &png, &size),
              ICON_OK);
    Bytes out(png, png + size);
    std::free(png);
    return out;
}

TEST(Apng, EveryFrameKeepsTheRulesAndDecodesToItsPicture) {
    struct Case {
        const char *name;
        int width, height;
        std::vector<int> shows;  // the picture each frame shows
        uint32_t plays;
    };
    const std::vector<Case> cases = {
        {"one frame", 16, 16, {0}, 0},
        {"three pictures", 32, 32, {0, 1, 2}, 0},
        {"pictures shown again", 24, 24, {0, 1, 0, 1, 2, 0}, 3},
        {"not square", 48, 20, {1, 0}, 1},
        {"large", 300, 260, {0, 1}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> pictures;
        // The frames made below hold bare pointers into these buffers, so pictures must not be
        // changed or destroyed before encode returns.
        for (unsigned k = 0; k < 3; ++k) pictures.push_back(picture(c.width, c.height, k + 1));
        std::vector<IconApngFrame> frames;
        for (std::size_t f = 0; f < c.shows.size(); ++f)
            frames.push_back(
                IconApngFrame{pictures[std::size_t(c.shows[f])].data(), uint32_t(f + 1), 60});
        const Bytes png = encode(frames, c.width, c.height, c.plays);
        Animated a;
        std::string error;
        ASSERT_TRUE(read_animated(png, &a, &error)) << error;
        EXPECT_EQ(a.width, uint32_t(c.width));
        EXPECT_EQ(a.height, uint32_t(c.height));
        EXPECT_EQ(a.plays, c.plays);
        EXPECT_EQ(a.header[8], 8);  // bit depth
        EXPECT_EQ(a.header[9], 6);  // RGBA
        EXPECT_TRUE(a.still_image_is_first_frame);
        ASSERT_EQ(a.frames.size(), c.shows.size());
        for (std::size_t f = 0; f < a.frames.size(); ++f) {
            const Frame &frame = a.frames[f];
            EXPECT_EQ(frame.width, uint32_t(c.width));
            EXPECT_EQ(frame.height, uint32_t(c.height));
            EXPECT_EQ(frame.x, 0u);
            EXPECT_EQ(frame.y, 0u);
            // Dispose 0 and blend 0 make each frame stand alone: it covers the canvas and replaces
            // what was there, so its data can be compared with the picture without composing it
            // over earlier frames.
            EXPECT_EQ(frame.dispose, 0) << "frame " << f;  // none
            EXPECT_EQ(frame.blend, 0) << "frame " << f;    // source: the frame replaces
            // (f + 1) / 60, reduced.
            EXPECT_EQ(uint64_t(frame.delay_num) * 60, uint64_t(f + 1) * frame.delay_den);
            EXPECT_EQ(decode_frame(a, frame), pictures[std::size_t(c.shows[f])]) << "frame " << f;
        }
        // A picture shown again is encoded once: its frames hold one data.
        for (std::size_t f = 0; f < a.frames.size(); ++f)
            for (std::size_t g = 0; g < f; ++g)
                if (c.shows[f] == c.shows[g]) {
                    // The compressed bytes are compared, not the decoded pixels. In the case that
                    // shows 0, 1, 0, 1, 2, 0, frames 0, 2 and 5 must hold equal data.
                    EXPECT_EQ(a.frames[f].data, a.frames[g].data);
                }
    }
}

TEST(Apng, DelaysAreTheNearestFractionOfSixteenBits) {
    struct Case {
        uint32_t num, den;
        uint16_t stored_num, stored_den;
    };
    // 70000/60 has a numerator past 65535, but dividing both by 20 gives 3500/3, which fits.
    // 131071/65536 cannot be reduced; over 32767 it rounds to 65534/32767, which is 2/1 and only
    // 1/65536 off.
    const std::vector<Case> cases = {
        {6, 60, 1, 10},              // reduced
        {1, 60, 1, 60},              // a jiffy
        {100, 1000, 1, 10},          // milliseconds
        {17, 1000, 17, 1000},        // fits as it is
        {0, 60, 0, 1},               // at once
        {70000, 60, 3500, 3},        // fits once reduced
        {131071, 65536, 2, 1},       // the largest denominator that lets it fit
        {4000000000u, 1, 65535, 1},  // past 65535 s
        {65535, 1, 65535, 1},        // the longest that fits
        {1, 4000000000u, 0, 1},      // shorter than any 16-bit fraction but 0
        {4000000000u, 3999999999u, 1, 1},
    };
    Bytes rgba = picture(4, 4, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
        const Bytes png = encode({IconApngFrame{rgba.data(), c.num, c.den}}, 4, 4);
        Animated a;
        std::string error;
        ASSERT_TRUE(read_animated(png, &a, &error)) << error;
        ASSERT_EQ(a.frames.size(), 1u);
        EXPECT_EQ(a.frames[0].delay_num, c.stored_num);
        EXPECT_EQ(a.frames[0].delay_den, c.stored_den);
        // Never further off than 1/30000 s, a small part of a millisecond.
        const double wanted = double(c.num) / c.den;
        const double stored = double(c.stored_num) / c.stored_den;
        // Longer delays are held at 65535 s, where the distance from the wanted value has no small
        // bound. 4000000000/1 is the one case here that skips the check.
        if (wanted <= 65535) {
            EXPECT_LE(std::fabs(wanted - stored), 1.0 / 30000);
        }
    }
}

TEST(Apng, BadArgumentsAndRefusedStorage) {
    Bytes rgba = picture(8, 8, 2);
    const IconApngFrame good{rgba.data(), 1, 10};
    const IconApngFrame no_picture{nullptr, 1, 10};
    const IconApngFrame no_denominator{rgba.data(), 1, 0};
    struct Case {
        const char *name;
        std::vector<IconApngFrame> frames;
        int width, height;
        uint32_t plays;
    };
    const std::vector<Case> cases = {
        {"no frame", {}, 8, 8, 0},
        {"a null picture", {good, no_picture}, 8, 8, 0},
        {"a denominator of 0", {no_denominator}, 8, 8, 0},
        {"width 0", {good}, 0, 8, 0},
        {"height past the largest side", {good}, 8, ICON_PNG_MAX_SIDE + 1, 0},
        {"plays past 2^31 - 1", {good}, 8, 8, 0x80000000u},
    };
    for (const Case &c : cases) {
        // These marker values are never used as a pointer or a size. If they are unchanged after
        // the call, a refusal has left both outputs alone.
        uint8_t *png = reinterpret_cast<uint8_t *>(1);
        uint32_t size = 7;
        // data() of an empty vector may be null, so a valid frame is passed in its place. The
        // count of 0 is then the only thing wrong with that case.
        EXPECT_EQ(
            icon_apng_encode(c.frames.empty() ? &good : c.frames.data(), uint32_t(c.frames.size()),
                             c.width, c.height, c.plays, &png, &size),
            ICON_ERR_FORMAT)
            << c.name;
        EXPECT_EQ(png, reinterpret_cast<uint8_t *>(1)) << c.name;
        EXPECT_EQ(size, 7u) << c.name;
    }
    uint32_t size = 0;
    // With everything else valid, the null output pointer alone must bring the refusal.
    EXPECT_EQ(icon_apng_encode(&good, 1, 8, 8, 0, nullptr, &size), ICON_ERR_FORMAT);

    // Every refused allocation: out of memory, nothing left allocated.
    Bytes other = picture(8, 8, 3);
    // The first and third frames share a picture, so the refusals also run through a sequence in
    // which a picture is shown again.
    const std::vector<IconApngFrame> frames = {good, {other.data(), 2, 10}, good};
    // The count is taken after the pictures and the frame list exist, and every pass must come
    // back to it.
    const long live = seam::live();
    const long allocations = seam::for_each_failure(
        [&] {
            uint8_t *png = nullptr;
            uint32_t n = 0;
            const int status = icon_apng_encode(frames.data(), 3, 8, 8, 0, &png, &n);
            // Only a successful call hands over a buffer. After a refusal png must still be null,
            // as checked below, so there is nothing to free.
            if (status == ICON_OK) std::free(png);
            if (seam::fired()) {
                EXPECT_EQ(status, ICON_ERR_MEMORY);
                EXPECT_EQ(png, nullptr);
            }
        },
        [&](long k) { EXPECT_EQ(seam::live(), live) << "allocation " << k << " refused"; });
    // Requiring more than three allocations shows that refusals were tried deeper in the encoder
    // than its first few requests.
    EXPECT_GT(allocations, 3);
}

// Pillow plays what was written: the frame count, each frame's duration
// and picture.
TEST(Apng, PillowPlaysTheFramesWithTheirDurations) {
    const int w = 20, h = 12;
    std::vector<Bytes> pictures = {picture(w, h, 1), picture(w, h, 2), picture(w, h, 3)};
    // Opaque pictures: Pillow's composing of frames then cannot differ
    // from the pictures by any rounding.
    for (Bytes &p : pictures)
        for (std::size_t i = 3; i < p.size(); i += 4) p[i] = 255;
    // The delays come to 100 ms, 16.67 ms, 250 ms and 500 ms, all different, so frames played out
    // of order are noticed. The last frame shows the first picture again.
    const std::vector<IconApngFrame> frames = {{pictures[0].data(), 6, 60},
                                               {pictures[1].data(), 1, 60},
                                               {pictures[2].data(), 250, 1000},
                                               {pictures[0].data(), 30, 60}};
    peers::TempDir dir;
    const std::string path = dir.path() + "/a.png", rgba = dir.path() + "/frames.rgba";
    const Bytes png = encode(frames, w, h);
    test_support::write_file(path, std::string(png.begin(), png.end()));
    const std::string script = std::string(ICONLIB_SOURCE_DIR) + "/tests/png/apng_frames.py";
    // The command goes through a shell, so every path is quoted, including the one to the source
    // directory.
    const peers::RunResult r = peers::run("/usr/bin/python3 " + peers::quote(script) + " " +
                                              peers::quote(path) + " " + peers::quote(rgba),
                                          dir);
    // 127 is the shell's status for a command it cannot find, and 77 is the usual status for a
    // skipped test. This must come before the ASSERT on the exit status, or a machine without
    // Pillow would fail instead of skipping.
    if (r.exit_status == 77 || r.exit_status == 127) GTEST_SKIP() << "Pillow not installed";
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    std::vector<std::string> lines;
    // Only text ended by a newline counts as a line. A last line without one would be dropped, and
    // the count below would fail.
    for (std::size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(r.out.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 1 + frames.size()) << r.out;
    // The 4, 20 and 12 are the number of frames, w and h written out, so a change to any of those
    // needs a change here.
    EXPECT_EQ(lines[0], "PNG 4 20 12 True");
    // Durations are in milliseconds. Pillow starts from the stored fraction, such as 1/10 for
    // 6/60, so the doubles may differ in their last bits; EXPECT_DOUBLE_EQ allows for that.
    for (std::size_t f = 0; f < frames.size(); ++f)
        EXPECT_DOUBLE_EQ(std::stod(lines[1 + f]),
                         double(frames[f].delay_num) / frames[f].delay_den * 1000)
            << "frame " << f;
    const std::string shown = peers::read_file(rgba);
    const std::size_t bytes = std::size_t(w) * h * 4;
    // The script's file holds the frames one after another, 20 * 12 * 4 = 960 bytes each and 3840
    // in all. The size is asserted first because the slices below are cut without further checks.
    ASSERT_EQ(shown.size(), frames.size() * bytes);
    for (std::size_t f = 0; f < frames.size(); ++f)
        EXPECT_EQ(Bytes(shown.begin() + long(f * bytes), shown.begin() + long((f + 1) * bytes)),
                  Bytes(frames[f].rgba, frames[f].rgba + bytes))
            << "frame " << f;
}

}  // namespace
