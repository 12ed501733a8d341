// The framing of a PNG stream, for the pieces that walk its chunks without
// libspng: the 8-byte signature, then chunks of a 4-byte big-endian data
// length, a 4-byte type, the data and a 4-byte CRC of the type and data.
#ifndef ICONLIB_PNG_PNG_STREAM_HPP
#define ICONLIB_PNG_PNG_STREAM_HPP

#include <cstddef>
#include <cstdint>

namespace iconlib::png {

inline constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
inline constexpr std::size_t kChunkFrame = 12;  // length, type, CRC
// A chunk's length has the top bit clear.
inline constexpr uint32_t kMaxChunkLength = 0x7FFFFFFFu;

[[nodiscard]] constexpr uint32_t load_be32(const uint8_t *p) noexcept {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline void store_be32(uint8_t *p, uint32_t v) noexcept {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

}  // namespace iconlib::png

#endif
