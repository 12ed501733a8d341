// Apple icon files built in tests from annotated pieces: big-endian chunk
// heads around the data each test gives.
#ifndef ICONLIB_TESTS_ICNS_ICNS_BUILDER_HPP
#define ICONLIB_TESTS_ICNS_ICNS_BUILDER_HPP

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace icns_test {

using Bytes = std::vector<uint8_t>;

// The whole content of a file (empty when it cannot be read).
inline Bytes read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::string &path, const Bytes &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

inline void put_be32(Bytes *out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

struct Chunk {
    std::string type;  // four characters
    Bytes data;
};

// "icns", the length, then each chunk: its type, 8 + its data's length, its data.
inline Bytes icns_file(const std::vector<Chunk> &chunks) {
    Bytes out = {'i', 'c', 'n', 's'};
    uint32_t length = 8;
    for (const Chunk &c : chunks) length += 8 + static_cast<uint32_t>(c.data.size());
    put_be32(&out, length);
    for (const Chunk &c : chunks) {
        out.insert(out.end(), c.type.begin(), c.type.end());
        put_be32(&out, 8 + static_cast<uint32_t>(c.data.size()));
        out.insert(out.end(), c.data.begin(), c.data.end());
    }
    return out;
}

// A test's own decoder of the run coding, written from the format's rule
// and nothing else: control c < 128 copies c + 1 bytes, c >= 128 repeats
// the next byte c - 125 times. Gives false on a run past count or data
// that ends first.
inline bool unpack_runs(const uint8_t *src, size_t size, size_t *pos, size_t count, Bytes *out) {
    out->clear();
    while (out->size() < count) {
        if (*pos >= size) return false;
        const unsigned c = src[(*pos)++];
        const size_t n = c < 128 ? c + 1 : c - 125;
        if (out->size() + n > count) return false;
        for (size_t k = 0; k < n; ++k) {
            if (*pos >= size) return false;
            out->push_back(src[*pos]);
            if (c < 128) ++*pos;
        }
        if (c >= 128) ++*pos;
    }
    return true;
}

}  // namespace icns_test

#endif
