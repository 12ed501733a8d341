/*
 * Converts between the bytes of an Xcursor file and a list of images with straight-alpha RGBA
 * pixels. Reading checks the magic, then the table of contents and every image header, and decodes
 * pixels only once all chunks are known to fit and not to overlap. Writing goes the other way: it
 * works out each chunk's position first, since the table comes before the images, then emits
 * header, table and chunks. Both report a status and leave their output empty on failure. Two
 * small helpers convert delays between milliseconds and sixtieths of a second.
 */
#include "xcursor.hpp"

#include <algorithm>
#include <new>

#include "iconlib.h"

namespace iconconv::xcursor {

namespace {

constexpr uint8_t kMagic[4] = {'X', 'c', 'u', 'r'};
// Four fields of four bytes: magic, header size, version and number of entries.
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kVersion = 0x00010000;
// Three numbers: type, nominal size and position of the chunk.
constexpr uint32_t kTocEntry = 12;
constexpr uint32_t kImageType = 0xfffd0002;
// Nine numbers, in the order write lists them; the pixels follow directly.
constexpr uint32_t kImageHeader = 36;
constexpr uint32_t kImageVersion = 1;

// Assembled byte by byte, so neither the host's byte order nor the pointer's alignment matters.
// Four readable bytes are required.
uint32_t get_u32(const uint8_t *p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void append_u32(std::vector<uint8_t> *out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An image chunk's place in the file, for the overlap check.
struct Span {
    // end is one past the last byte, so chunks that merely touch do not overlap.
    uint64_t begin, end;
    // The index in the image list, which ties a span to its image after the spans are sorted.
    std::size_t entry;
};

int read_images(const uint8_t *data, std::size_t size, std::vector<Image> *images,
                uint32_t max_side) {
    if (size < kHeaderSize) return ICON_ERR_READ;
    const uint32_t header = get_u32(data + 4);
    const uint32_t entries = get_u32(data + 12);
    if (header < kHeaderSize || header > size) return ICON_ERR_FORMAT;
    if (entries > kMaxEntries) return ICON_ERR_FORMAT;
    // Worked in 64 bits, so large header values cannot wrap round and pass. From here on each
    // table entry can be read.
    if (uint64_t{header} + uint64_t{entries} * kTocEntry > size) return ICON_ERR_READ;

    std::vector<Span> spans;
    for (uint32_t e = 0; e < entries; ++e) {
        const uint8_t *toc = data + header + std::size_t{e} * kTocEntry;
        // Chunks of other types are skipped unchecked and take no part in the overlap test.
        if (get_u32(toc) != kImageType) continue;
        const uint32_t position = get_u32(toc + 8);
        if (uint64_t{position} + kImageHeader > size) return ICON_ERR_READ;
        const uint8_t *h = data + position;
        // The chunk must repeat the type and nominal size its table entry gives.
        if (get_u32(h) != kImageHeader || get_u32(h + 4) != kImageType ||
            get_u32(h + 8) != get_u32(toc + 4) || get_u32(h + 12) != kImageVersion)
            return ICON_ERR_FORMAT;
        const uint32_t width = get_u32(h + 16), height = get_u32(h + 20);
        if (width == 0 || height == 0 || width > max_side || height > max_side)
            return ICON_ERR_FORMAT;
        const uint32_t xhot = get_u32(h + 24), yhot = get_u32(h + 28);
        // A hotspot equal to the width or height, one past the last pixel, is still accepted.
        if (xhot > width || yhot > height) return ICON_ERR_FORMAT;
        const uint64_t end = uint64_t{position} + kImageHeader + uint64_t{width} * height * 4;
        if (end > size) return ICON_ERR_READ;
        // Taken before the image is pushed, so the size is the index it is about to get.
        spans.push_back(Span{position, end, images->size()});
        Image image;
        image.nominal = get_u32(h + 8);
        image.width = static_cast<int32_t>(width);
        image.height = static_cast<int32_t>(height);
        image.xhot = xhot;
        image.yhot = yhot;
        image.delay_ms = get_u32(h + 32);
        images->push_back(std::move(image));
    }
    // Also guarantees that spans.front() below exists.
    if (images->empty()) return ICON_ERR_FORMAT;
    // Chunks that share bytes would let a small file hold many large images.
    std::sort(spans.begin(), spans.end(),
              [](const Span &a, const Span &b) { return a.begin < b.begin; });
    // Once sorted, comparing neighbours is enough. A 5 by 5 image at 100 ends at 100 + 36 + 100 =
    // 236, so a next chunk at 200 is refused.
    for (std::size_t k = 1; k < spans.size(); ++k)
        if (spans[k].begin < spans[k - 1].end) return ICON_ERR_FORMAT;
    if (spans.front().begin < uint64_t{header} + uint64_t{entries} * kTocEntry)
        return ICON_ERR_FORMAT;

    // Only now, with every image backed by its bytes, the pixels.
    for (const Span &span : spans) {
        Image &image = (*images)[span.entry];
        const uint8_t *px = data + span.begin + kImageHeader;
        const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
        // The checks above tie the total of these allocations to the size of the file.
        image.rgba.resize(count * 4);
        for (std::size_t i = 0; i < count; ++i) {
            const uint32_t argb = get_u32(px + 4 * i);
            const uint32_t a = argb >> 24;
            uint8_t *out = &image.rgba[4 * i];
            out[3] = static_cast<uint8_t>(a);
            for (int c = 0; c < 3; ++c) {
                // The shifts are 16, 8 and 0, which take red, green and blue from the ARGB number.
                // For alpha 128 a stored 64 becomes (64 * 255 + 64) / 128 = 128; alpha 0 gives 0
                // and avoids the division.
                const uint32_t v = (argb >> (16 - 8 * c)) & 0xFFu;
                // Undo the premultiplication, to the nearest value; a colour
                // above its alpha (which premultiplied data cannot have)
                // stays at full strength.
                const uint32_t straight =
                    a == 0 ? 0 : std::min<uint32_t>(255, (v * 255 + a / 2) / a);
                out[c] = static_cast<uint8_t>(straight);
            }
        }
    }
    return ICON_OK;
}

}  // namespace

bool sniff(const uint8_t *data, std::size_t size) {
    return size >= sizeof kMagic && std::equal(kMagic, kMagic + sizeof kMagic, data);
}

int read(const uint8_t *data, std::size_t size, std::vector<Image> *images, int32_t max_side) {
    images->clear();
    // Too few bytes for the magic is a read error; enough bytes with the wrong magic is a format
    // error.
    if (!sniff(data, size)) return size < sizeof kMagic ? ICON_ERR_READ : ICON_ERR_FORMAT;
    try {
        // The lower bound of 1 keeps a negative limit from turning into a huge unsigned one.
        const int status = read_images(
            data, size, images, static_cast<uint32_t>(std::clamp(max_side, 1, kMaxThemeSide)));
        // Images are listed before their pixels are decoded, so a failure can leave a partial list
        // to remove.
        if (status != ICON_OK) images->clear();
        return status;
    } catch (const std::bad_alloc &) {
        images->clear();
        return ICON_ERR_MEMORY;
    }
}

// Each image must bring width * height * 4 bytes in rgba; the sizes are taken as given.
int write(const std::vector<Image> &images, std::vector<uint8_t> *file) {
    file->clear();
    if (images.empty() || images.size() > kMaxEntries) return ICON_ERR_FORMAT;
    try {
        const auto entries = static_cast<uint32_t>(images.size());
        uint64_t position = kHeaderSize + uint64_t{entries} * kTocEntry;
        std::vector<uint32_t> positions;
        for (const Image &image : images) {
            // Two 32 by 32 images start at 16 + 24 = 40 and at 40 + 36 + 4096 = 4172, and the file
            // ends at 8304. The limit test below keeps each later position within 32 bits.
            positions.push_back(static_cast<uint32_t>(position));
            position += kImageHeader + uint64_t(image.width) * uint64_t(image.height) * 4;
            if (position > UINT32_MAX) return ICON_ERR_FORMAT;
        }
        file->reserve(static_cast<std::size_t>(position));
        file->insert(file->end(), kMagic, kMagic + sizeof kMagic);
        append_u32(file, kHeaderSize);
        append_u32(file, kVersion);
        append_u32(file, entries);
        for (std::size_t k = 0; k < images.size(); ++k) {
            append_u32(file, kImageType);
            append_u32(file, images[k].nominal);
            append_u32(file, positions[k]);
        }
        for (const Image &image : images) {
            for (uint32_t v :
                 {kImageHeader, kImageType, image.nominal, kImageVersion,
                  static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height),
                  image.xhot, image.yhot, image.delay_ms})
                append_u32(file, v);
            const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
            for (std::size_t i = 0; i < count; ++i) {
                const uint8_t *px = &image.rgba[4 * i];
                const uint32_t a = px[3];
                // Rounds to the nearest: 128 at alpha 128 is stored as 64, which reads back as
                // 128. At alpha 0 the colour is lost.
                const auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
                append_u32(file, (a << 24) | (pre(px[0]) << 16) | (pre(px[1]) << 8) | pre(px[2]));
            }
        }
        return ICON_OK;
    } catch (const std::bad_alloc &) {
        file->clear();
        return ICON_ERR_MEMORY;
    }
}

// Adding half the divisor rounds to the nearest: 1 gives 1030 / 60 = 17 and 3 gives 50.
uint32_t jiffies_to_ms(uint32_t jiffies) {
    return static_cast<uint32_t>((uint64_t{jiffies} * 1000 + 30) / 60);
}

// 17 gives 1520 / 1000 = 1, the inverse of the above. Delays of 8 ms or less become 0.
uint32_t ms_to_jiffies(uint32_t ms) {
    return static_cast<uint32_t>((uint64_t{ms} * 60 + 500) / 1000);
}

}  // namespace iconconv::xcursor
