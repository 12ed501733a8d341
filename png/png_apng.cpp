// Animated PNG streams.
//
// An animated PNG is a PNG stream whose still image is the first frame, so
// a reader that knows nothing of animation shows that. After the header an
// acTL chunk gives the number of frames and of plays; each frame is an fcTL
// chunk (its sequence number, size, offset, delay as a fraction of seconds,
// and what happens to its area afterwards) followed by its image data: IDAT
// chunks for the first frame, fdAT chunks (a sequence number and then the
// data an IDAT would hold) for every other one. fcTL and fdAT chunks share
// one sequence counting from 0, in stream order.
//
// Every frame here covers the whole canvas and replaces what was there
// (dispose none, blend source), so each is shown exactly as given. Each
// frame's image data is made as the codec's encoder makes a one-image
// stream's (png_deflate.hpp: the same filters and compressor), in one
// chunk. A picture given for several frames is encoded once.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

#include "iconlib_png.h"
#include "image/c_resources.hpp"
#include "png_deflate.hpp"
#include "png_stream.hpp"

namespace iconlib::png {

namespace {

using iconlib::c_calloc;
using iconlib::CPtr;

constexpr uint32_t kHeaderLength = 13;
constexpr uint32_t kAnimationControlLength = 8;  // frames, plays
constexpr uint32_t kFrameControlLength = 26;
constexpr uint32_t kSequenceLength = 4;
constexpr uint8_t kDisposeNone = 0, kBlendSource = 0;
constexpr uint32_t kMaxDelayTerm = 0xFFFFu;
// fcTL and fdAT sequence numbers are at most 2^31 - 1; a frame takes at
// least two of them (its fcTL and one image data chunk).
constexpr uint32_t kMaxFrames = 0x3FFFFFFFu;

// One picture's image data: the zlib stream of its filtered rows.
struct Encoded {
    uint8_t *data;
    std::size_t size;
};

// The encoded pictures, freed at the end of the scope.
class EncodedSet {
  public:
    explicit EncodedSet(uint32_t capacity) noexcept : items_(c_calloc<Encoded>(capacity)) {}
    ~EncodedSet() {
        for (uint32_t k = 0; k < count_; ++k) std::free(items_.get()[k].data);
    }
    EncodedSet(const EncodedSet &) = delete;
    EncodedSet &operator=(const EncodedSet &) = delete;
    [[nodiscard]] bool ok() const noexcept { return items_ != nullptr; }
    [[nodiscard]] const Encoded &operator[](uint32_t k) const noexcept { return items_.get()[k]; }

    // Encodes the picture as the next record. ICON_OK or ICON_ERR_MEMORY
    // (also for data too long for one chunk with its sequence number).
    [[nodiscard]] int add(const uint8_t *rgba, int32_t width, int32_t height) noexcept {
        CPtr<uint8_t> data;
        std::size_t size = 0;
        const int status = deflate_rgba_rows(rgba, static_cast<uint32_t>(width),
                                             static_cast<uint32_t>(height), 0, 0, &data, &size);
        if (status != ICON_OK) return status;
        if (size > kMaxChunkLength - kSequenceLength) return ICON_ERR_MEMORY;
        items_.get()[count_++] = Encoded{data.release(), size};
        return ICON_OK;
    }

  private:
    CPtr<Encoded> items_;
    uint32_t count_ = 0;
};

[[nodiscard]] constexpr uint64_t gcd(uint64_t a, uint64_t b) noexcept {
    while (b != 0) {
        const uint64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// A delay of num / den seconds (den > 0) as the nearest fraction whose two
// terms fit in 16 bits: reduced first; then, when a term is still too
// large, with the largest denominator that lets the numerator fit, and
// reduced again. A delay past 65535 seconds is 65535 seconds.
void fit_delay(uint32_t num, uint32_t den, uint16_t *out_num, uint16_t *out_den) noexcept {
    const uint64_t common = gcd(num, den);
    uint64_t n = num / common, d = den / common;
    if (n > kMaxDelayTerm || d > kMaxDelayTerm) {
        if (n >= d * kMaxDelayTerm) {
            n = kMaxDelayTerm, d = 1;
        } else {
            // n / d < 65535, so the new denominator is at least 1, and the
            // numerator rounded stays within 65535.
            const uint64_t scaled = std::min<uint64_t>(kMaxDelayTerm, kMaxDelayTerm * d / n);
            n = (n * scaled + d / 2) / d;
            d = scaled;
            const uint64_t again = gcd(n, d);
            n /= again, d /= again;
        }
    }
    *out_num = static_cast<uint16_t>(n);
    *out_den = static_cast<uint16_t>(d);
}

// The stream being written, in storage sized for it beforehand.
class Writer {
  public:
    explicit Writer(uint8_t *at) noexcept : at_(at) {}
    void bytes(const uint8_t *p, std::size_t n) noexcept {
        if (n > 0) std::memcpy(at_, p, n);
        at_ += n;
    }
    void be32(uint32_t v) noexcept {
        store_be32(at_, v);
        at_ += 4;
    }
    void be16(uint16_t v) noexcept {
        at_[0] = static_cast<uint8_t>(v >> 8), at_[1] = static_cast<uint8_t>(v);
        at_ += 2;
    }
    void byte(uint8_t v) noexcept { *at_++ = v; }
    // Starts a chunk of the given data length; end_chunk writes its CRC.
    void begin_chunk(const char type[4], uint32_t length) noexcept {
        be32(length);
        chunk_ = at_;
        bytes(reinterpret_cast<const uint8_t *>(type), 4);
    }
    void end_chunk() noexcept {
        be32(chunk_crc(0, chunk_, static_cast<std::size_t>(at_ - chunk_)));
    }

  private:
    uint8_t *at_;
    const uint8_t *chunk_ = nullptr;
};

}  // namespace

}  // namespace iconlib::png

namespace {

// A frame's picture and its place in the arguments, sorted by picture so
// that the frames of one picture come together.
struct FramePicture {
    const uint8_t *picture;
    uint32_t frame;
};

}  // namespace

extern "C" int icon_apng_encode(const IconApngFrame *frames, uint32_t count, int32_t width,
                                int32_t height, uint32_t plays, uint8_t **png, uint32_t *size) {
    using namespace iconlib::png;
    if (frames == nullptr || png == nullptr || size == nullptr || count == 0 ||
        count > kMaxFrames || width < 1 || height < 1 || width > ICON_PNG_MAX_SIDE ||
        height > ICON_PNG_MAX_SIDE || plays > kMaxChunkLength)
        return ICON_ERR_FORMAT;
    for (uint32_t f = 0; f < count; ++f)
        if (frames[f].rgba == nullptr || frames[f].delay_den == 0) return ICON_ERR_FORMAT;

    // Each distinct picture is encoded once, in the order the frames first
    // show it; frame f shows encoded[which[f]].
    const CPtr<FramePicture> order = c_calloc<FramePicture>(count);
    const CPtr<uint32_t> which = c_calloc<uint32_t>(count);
    EncodedSet encoded(count);
    if (!order || !which || !encoded.ok()) return ICON_ERR_MEMORY;
    for (uint32_t f = 0; f < count; ++f) order.get()[f] = FramePicture{frames[f].rgba, f};
    std::stable_sort(order.get(), order.get() + count,
                     [](const FramePicture &a, const FramePicture &b) {
                         return std::less<const uint8_t *>()(a.picture, b.picture);
                     });
    // which[f] is first the first frame that shows f's picture.
    for (uint32_t i = 0, first = 0; i < count; ++i) {
        if (i == 0 || order.get()[i].picture != order.get()[i - 1].picture)
            first = order.get()[i].frame;
        which.get()[order.get()[i].frame] = first;
    }
    uint32_t distinct = 0;
    for (uint32_t f = 0; f < count; ++f) {
        if (which.get()[f] != f) {
            which.get()[f] = which.get()[which.get()[f]];
            continue;
        }
        const int status = encoded.add(frames[f].rgba, width, height);
        if (status != ICON_OK) return status;
        which.get()[f] = distinct++;
    }
    uint8_t header[kHeaderLength];
    rgba_header(static_cast<uint32_t>(width), static_cast<uint32_t>(height), header);

    // The stream's length. Its sequence numbers (two a frame but the
    // first, which has one) stay below 2^31 by the frame limit.
    uint64_t total = sizeof kSignature + kChunkFrame + kHeaderLength + kChunkFrame +
                     kAnimationControlLength + kChunkFrame;  // and IEND
    for (uint32_t f = 0; f < count; ++f)
        total += kChunkFrame + kFrameControlLength + kChunkFrame + (f > 0 ? kSequenceLength : 0) +
                 encoded[which.get()[f]].size;
    if (total > std::numeric_limits<uint32_t>::max()) return ICON_ERR_MEMORY;
    CPtr<uint8_t> out(static_cast<uint8_t *>(std::malloc(static_cast<std::size_t>(total))));
    if (!out) return ICON_ERR_MEMORY;

    Writer w(out.get());
    w.bytes(kSignature, sizeof kSignature);
    w.begin_chunk("IHDR", kHeaderLength);
    w.bytes(header, sizeof header);
    w.end_chunk();
    w.begin_chunk("acTL", kAnimationControlLength);
    w.be32(count);
    w.be32(plays);
    w.end_chunk();
    uint32_t next = 0;
    for (uint32_t f = 0; f < count; ++f) {
        uint16_t num = 0, den = 1;
        fit_delay(frames[f].delay_num, frames[f].delay_den, &num, &den);
        w.begin_chunk("fcTL", kFrameControlLength);
        w.be32(next++);
        w.be32(static_cast<uint32_t>(width));
        w.be32(static_cast<uint32_t>(height));
        w.be32(0);  // x offset
        w.be32(0);  // y offset
        w.be16(num);
        w.be16(den);
        w.byte(kDisposeNone);
        w.byte(kBlendSource);
        w.end_chunk();
        const Encoded &e = encoded[which.get()[f]];
        if (f == 0) {
            w.begin_chunk("IDAT", static_cast<uint32_t>(e.size));
        } else {
            w.begin_chunk("fdAT", static_cast<uint32_t>(kSequenceLength + e.size));
            w.be32(next++);
        }
        w.bytes(e.data, e.size);
        w.end_chunk();
    }
    w.begin_chunk("IEND", 0);
    w.end_chunk();
    *png = out.release();
    *size = static_cast<uint32_t>(total);
    return ICON_OK;
}
