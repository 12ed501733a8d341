// The two kinds of data block an entry may hold that the library keeps as
// stored instead of turning into a palette image: a bitmap (any depth, and a
// picture of 256 pixels a side or more at any depth) and a PNG stream. One pure validator per
// header kind works out where the block's parts lie and how far the block
// runs, from bytes already in memory; the reader uses the same rules while it
// reads, and a renderer uses them on the kept bytes.
//
// Every number comes from the block and is treated as hostile: all sums are
// taken in 64-bit arithmetic (no 32-bit value can overflow them), and no byte
// is read outside [bytes, bytes + size).
#ifndef ICONLIB_ICO_ICO_KEPT_HPP
#define ICONLIB_ICO_ICO_KEPT_HPP

#include <cstddef>
#include <cstdint>

namespace iconlib::ico {

// The largest side a directory entry can describe: its bytes hold 1 to 255,
// and 0 for 256.
constexpr int32_t kMaxKeptSide = 256;
// Pictures past that are written by several tools (512 and 1024 pixels),
// with a directory byte of 0 that then means "see the image": the picture's
// own header gives its size. A PNG entry's IHDR may give sides up to this
// (the largest picture the library resizes); a bitmap's header too, as far
// as the bytes the directory gives the entry hold its colour plane, so that
// no picture is larger than the bytes behind it allow.
constexpr int32_t kMaxLargeSide = 8192;

// The 8 bytes every PNG stream starts with.
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kPngSignatureSize = sizeof kPngSignature;

// True when the block starts with the PNG signature (size is what is there).
[[nodiscard]] bool is_png_block(const uint8_t *bytes, uint64_t size);

// biCompression values that change how a bitmap block is laid out.
constexpr uint32_t kBitmapRgb = 0;             // plain planes
constexpr uint32_t kBitmapBitFields = 3;       // red, green, blue masks
constexpr uint32_t kBitmapAlphaBitFields = 6;  // red, green, blue, alpha masks

// Where the parts of a bitmap block lie, counted in bytes from its start.
//
// The block is a bitmap header of biSize bytes (the first 40 are the
// BitmapInfoHeader fields), for bit-field compression after a 40-byte header
// three (compression 3) or four (compression 6) 32-bit colour masks, then the
// colour table of 4-byte entries, the colour plane (rows bottom first, each a
// whole number of 32-bit words) and the 1-bit AND mask plane laid out the same
// way. biHeight counts both planes, so the picture is biWidth x biHeight / 2.
//
// Some writers leave the AND mask out of 32-bit blocks. A renderer reads every
// mask byte at or past the end of the block as 0 (opaque).
struct BitmapLayout {
    // The first 40 bytes were there (the fields below past `bits` are only
    // set when they were).
    bool header_read = false;
    // The header describes a picture: biSize is at least 40 and both sides
    // are 1 to 256; or one side is over 256, both are at most kMaxLargeSide
    // and bytes_in_res reaches the end of the colour plane. Otherwise width
    // and height are 0 and no plane is placed.
    bool picture = false;
    int32_t width = 0;   // biWidth
    int32_t height = 0;  // biHeight / 2 (integer division)
    uint16_t bits = 0;   // biBitCount
    uint32_t compression = 0;
    uint32_t header_declared = 0;  // biSize
    // biSize, plus 12 or 16 mask bytes for bit-field compression after a
    // 40-byte header.
    uint64_t header_size = 0;
    // Bit-field masks, stored at offset 40 (after a 40-byte header, or inside
    // a larger one): red, green, blue, alpha. masks_count is 3 or 4 for
    // compression 3 (4 when biSize is at least 56, which holds an alpha mask)
    // and 4 for compression 6, else 0. masks_read when all of them lie within
    // the bytes given; the masks not read are 0.
    int masks_count = 0;
    bool masks_read = false;
    uint32_t masks[4] = {0, 0, 0, 0};
    // The colour table: palette_entries 4-byte entries (B, G, R, reserved) at
    // palette_offset (= header_size). biClrUsed when not 0, else 2^bits for 8
    // bits or fewer, else none.
    uint64_t palette_offset = 0;
    uint64_t palette_entries = 0;
    // The planes (rows bottom first): colour plane of height rows of
    // colour_stride bytes, then the AND mask of height rows of mask_stride.
    uint64_t colour_offset = 0;
    uint64_t colour_stride = 0;
    uint64_t mask_offset = 0;
    uint64_t mask_stride = 0;
    // How far the block runs from its start: for a picture of sides up to
    // 256, to the end of the mask plane, or bytes_in_res when that is shorter
    // but still covers every byte before the mask plane (a block without its
    // mask). For a larger picture, and when the header does not describe a
    // picture: bytes_in_res.
    uint64_t extent = 0;
};

// The layout of a bitmap block whose first size bytes are at bytes (size may
// be anything, also less than 40) and whose directory entry gives
// bytes_in_res. A renderer that holds just the block passes its size for
// both: the colour plane is then whole exactly when size >= mask_offset.
[[nodiscard]] BitmapLayout inspect_bitmap(const uint8_t *bytes, uint64_t size,
                                          uint64_t bytes_in_res);

// Bytes per stored row of width pixels at bits each: whole 32-bit words.
[[nodiscard]] constexpr uint64_t bitmap_row_stride(int64_t width, uint64_t bits) {
    return 4u * ((static_cast<uint64_t>(width) * bits + 31u) / 32u);
}

// What the first chunk of a PNG stream says of its picture.
struct PngHeader {
    // IHDR is the first chunk, 13 bytes long, with sides of 1 to
    // kMaxLargeSide, a
    // known colour type and a bit depth that type allows. When not, the
    // fields below are all 0.
    bool readable = false;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t bit_depth = 0;
    uint8_t colour_type = 0;
    int bits = 0;  // bit depth x channels (grey 1, RGB 3, palette 1, grey+alpha 2, RGBA 4)
};

// How far a PNG stream runs: the signature and whole chunks (4-byte
// big-endian length, 4-byte type, data, 4-byte CRC) through the first IEND.
struct PngExtent {
    uint64_t extent = 0;     // bytes counted from the start of the block
    bool cut_short = false;  // the bytes ended first, or a chunk length is over 2^31 - 1:
                             // extent is then all the bytes there are
};

// The chunk walk, with the 8-byte chunk heads fetched by the caller:
// fetch(offset, head) fills head[0..8) from the block's offset and returns
// false when those bytes are not there; available is how many bytes the block
// can have at most (what remains of the file, or of a buffer). The reader
// walks a file with it; walk_png walks memory.
template <class Fetch>
[[nodiscard]] PngExtent walk_png_chunks(Fetch &&fetch, uint64_t available) {
    constexpr uint64_t kMaxChunkLength = 0x7FFFFFFFu;
    constexpr uint64_t kChunkOverhead = 12;  // length, type, CRC
    PngExtent result;
    result.cut_short = true;
    result.extent = available;
    uint64_t offset = kPngSignatureSize;
    while (offset <= available && available - offset >= 8) {
        uint8_t head[8];
        if (!fetch(offset, head)) return result;
        const uint64_t length = (static_cast<uint64_t>(head[0]) << 24) |
                                (static_cast<uint64_t>(head[1]) << 16) |
                                (static_cast<uint64_t>(head[2]) << 8) | head[3];
        if (length > kMaxChunkLength) return result;
        const uint64_t end = offset + kChunkOverhead + length;  // below 2^33: no overflow
        if (end > available) return result;
        offset = end;
        if (head[4] == 'I' && head[5] == 'E' && head[6] == 'N' && head[7] == 'D') {
            result.extent = end;
            result.cut_short = false;
            return result;
        }
    }
    return result;
}

// The chunk walk over a block of size bytes in memory.
[[nodiscard]] PngExtent walk_png(const uint8_t *bytes, uint64_t size);

// The IHDR chunk of a PNG block of size bytes (signature included).
[[nodiscard]] PngHeader inspect_png_header(const uint8_t *bytes, uint64_t size);

}  // namespace iconlib::ico

#endif
