// The CRC-32 that closes each chunk of a PNG stream (over the chunk's type
// and data), for tests that build or patch streams by hand.
#ifndef ICONLIB_TESTS_CHUNK_CRC_HPP
#define ICONLIB_TESTS_CHUNK_CRC_HPP

#include <cstddef>
#include <cstdint>

namespace test_support {

inline uint32_t chunk_crc32(const uint8_t *p, std::size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

}  // namespace test_support

#endif
