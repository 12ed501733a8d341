// RIFF chunks as an animated cursor stores them: a 4-byte id, a 32-bit
// little-endian size, the data, and one pad byte after data of odd size, so
// that every chunk starts at an even offset from the start of its form.
#ifndef ICONLIB_ANI_RIFF_HPP
#define ICONLIB_ANI_RIFF_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../records/byte_order.hpp"

namespace iconlib::ani {

constexpr std::size_t kChunkHead = 8;  // id and size
constexpr std::size_t kListType = 4;   // a RIFF or LIST chunk's data starts with its type
constexpr std::size_t kAniHeaderSize = 36;
constexpr std::size_t kStepEntry = 4;  // one 32-bit number per step in "rate" and "seq "

// A chunk id as a 32-bit number, first letter lowest, as the bytes read.
[[nodiscard]] constexpr uint32_t fourcc(const char (&id)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(id[0])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(id[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(id[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(id[3])) << 24);
}

constexpr uint32_t kRiff = fourcc("RIFF");
constexpr uint32_t kAcon = fourcc("ACON");
constexpr uint32_t kAnih = fourcc("anih");
constexpr uint32_t kRate = fourcc("rate");
constexpr uint32_t kSeq = fourcc("seq ");
constexpr uint32_t kList = fourcc("LIST");
constexpr uint32_t kFram = fourcc("fram");
constexpr uint32_t kIcon = fourcc("icon");
constexpr uint32_t kInfo = fourcc("INFO");
constexpr uint32_t kInam = fourcc("INAM");
constexpr uint32_t kIart = fourcc("IART");

// The size of a chunk with size bytes of data, pad byte included.
[[nodiscard]] constexpr uint64_t padded_chunk(uint64_t size) {
    return kChunkHead + size + (size & 1u);
}

// One chunk found in a span: its id and where its data lies.
struct Chunk {
    uint32_t id = 0;
    std::size_t data = 0;  // offset of the data in the whole file
    uint32_t size = 0;
};

// Why a walk stopped before the end of its span.
enum class WalkEnd {
    Done,      // every chunk lay whole inside the span
    Overruns,  // a chunk's size runs past the end of the span
};

// Walks the chunks of bytes [begin, end) of data, calling visit(chunk) for
// each whole one (visit gives false to stop early, which counts as Done).
// A chunk's head needs 8 bytes: fewer left at the end are not a chunk (a
// stray byte or a missing pad byte before the end) and end the walk. A pad
// byte missing after the last chunk is tolerated the same way.
template <class Visit>
[[nodiscard]] WalkEnd walk_chunks(const uint8_t *data, std::size_t begin, std::size_t end,
                                  Visit &&visit) {
    std::size_t at = begin;
    while (at <= end && end - at >= kChunkHead) {
        Chunk chunk;
        chunk.id = get_u32(data + at);
        chunk.size = get_u32(data + at + 4);
        chunk.data = at + kChunkHead;
        if (chunk.size > end - chunk.data) return WalkEnd::Overruns;
        if (!visit(chunk)) return WalkEnd::Done;
        const std::size_t next = chunk.data + chunk.size;
        if ((chunk.size & 1u) != 0 && next < end) {
            at = next + 1;
        } else {
            at = next;
        }
    }
    return WalkEnd::Done;
}

}  // namespace iconlib::ani

#endif
