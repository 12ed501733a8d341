#include "pe_checksum.hpp"

namespace iconlib::resources {

uint32_t pe_checksum(const uint8_t *data, std::size_t size, std::size_t checksum_offset) noexcept {
    // Sums of up to 2^32 words of 16 bits cannot overflow 64 bits; folding
    // every 2^31 words keeps any length safe and gives the same result as
    // folding after each addition.
    uint64_t sum = 0;
    std::size_t words = 0;
    const auto fold = [&sum] {
        while ((sum >> 16) != 0) sum = (sum & 0xffffu) + (sum >> 16);
    };
    // The field's bytes count as 0, wherever the field stands.
    const auto counted = [checksum_offset](std::size_t i) -> uint32_t {
        return i >= checksum_offset && i - checksum_offset < 4 ? 0u : 1u;
    };
    for (std::size_t i = 0; i < size; i += 2) {
        uint32_t word = data[i] * counted(i);
        if (i + 1 < size) word |= (static_cast<uint32_t>(data[i + 1]) << 8) * counted(i + 1);
        sum += word;
        if (++words == (std::size_t{1} << 31)) {
            fold();
            words = 0;
        }
    }
    fold();
    return static_cast<uint32_t>(sum) + static_cast<uint32_t>(size);
}

}  // namespace iconlib::resources
