// The writing side of the codec's PNG streams, for every writer of PNG
// streams in this library (the codec's encoder, and any writer of more than
// one image per stream): the rows of an 8-bit RGBA picture filtered for
// deflate, the filtered rows deflated into one zlib stream (with libdeflate
// where the build found it, else with zlib), and chunks framed with their
// length and CRC.
#ifndef ICONLIB_PNG_PNG_DEFLATE_HPP
#define ICONLIB_PNG_PNG_DEFLATE_HPP

#include <cstddef>
#include <cstdint>

#include "image/c_resources.hpp"

namespace iconlib::png {

// The bytes of the filtered rows of a width x height 8-bit RGBA picture:
// each row is one filter type byte and then 4 x width bytes.
[[nodiscard]] constexpr std::size_t filtered_size(uint32_t width, uint32_t height) noexcept {
    return (std::size_t{1} + std::size_t{4} * width) * height;
}

// Filters every row of the picture (rows top first, 4 x width bytes each)
// into out, which holds filtered_size(width, height) bytes: each row by
// whichever of None, Sub and Up leaves the smallest sum of its bytes taken
// as signed differences, the first of them on a tie.
void filter_rgba_rows(const uint8_t *rgba, uint32_t width, uint32_t height, uint8_t *out) noexcept;

// Deflates size bytes (filtered rows) into a zlib stream. The storage
// (from malloc) goes to *out: `before` bytes left for the caller, then the
// stream, its length in *stream_size, then `after` bytes more, so that
// chunk frames can be written around the stream without copying it.
// ICON_OK or ICON_ERR_MEMORY; on failure the outputs are left alone.
[[nodiscard]] int deflate_zlib(const uint8_t *bytes, std::size_t size, std::size_t before,
                               std::size_t after, CPtr<uint8_t> *out,
                               std::size_t *stream_size) noexcept;

// Filters and deflates the rows of one picture (sides 1 to
// ICON_PNG_MAX_SIDE): the image data of an IDAT chunk (or of fdAT chunks
// after their sequence numbers), placed as deflate_zlib places it.
// ICON_OK or ICON_ERR_MEMORY.
[[nodiscard]] int deflate_rgba_rows(const uint8_t *rgba, uint32_t width, uint32_t height,
                                    std::size_t before, std::size_t after, CPtr<uint8_t> *out,
                                    std::size_t *stream_size) noexcept;

// The CRC-32 that ends a chunk, of its type and data, continued from crc
// (0 to begin).
[[nodiscard]] uint32_t chunk_crc(uint32_t crc, const uint8_t *bytes, std::size_t size) noexcept;

// Writes one chunk at out: length, type, data, CRC; 12 + size bytes.
// Returns the end of what was written.
uint8_t *put_chunk(uint8_t *out, const char type[4], const uint8_t *data,
                   std::size_t size) noexcept;

// The 13 bytes of the header chunk's data for an 8-bit RGBA picture that is
// not interlaced.
void rgba_header(uint32_t width, uint32_t height, uint8_t out[13]) noexcept;

}  // namespace iconlib::png

#endif
