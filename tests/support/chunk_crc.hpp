// The chunk framing of a PNG stream, for tests that build or patch streams
// by hand: each chunk is its data's length (32 bits, big-endian), its type,
// its data, and the CRC-32 of type and data.
#ifndef ICONLIB_TESTS_CHUNK_CRC_HPP
#define ICONLIB_TESTS_CHUNK_CRC_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

inline uint32_t chunk_crc32(const uint8_t *p, std::size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

inline void put_be32(std::vector<uint8_t> *out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out->push_back(uint8_t(v >> s));
}

// Appends a chunk of the type (four letters) and data to *out.
inline void put_png_chunk(std::vector<uint8_t> *out, const char *type, const uint8_t *data,
                          std::size_t size) {
    put_be32(out, uint32_t(size));
    const std::size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    if (size > 0) out->insert(out->end(), data, data + size);
    put_be32(out, chunk_crc32(out->data() + start, out->size() - start));
}

inline void put_png_chunk(std::vector<uint8_t> *out, const char *type,
                          const std::vector<uint8_t> &data) {
    put_png_chunk(out, type, data.data(), data.size());
}

}  // namespace test_support

#endif
