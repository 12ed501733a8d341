// The PE image checksum that the optional header's CheckSum field holds: the
// file's 16-bit little-endian words (a last odd byte as a word of its own)
// added with the carries folded back in, the CheckSum field itself counted as
// 0, then the file's length added. The system checks it for drivers and
// boot-time images; tools compare it for every file.
#ifndef ICONLIB_RESOURCES_PE_CHECKSUM_HPP
#define ICONLIB_RESOURCES_PE_CHECKSUM_HPP

#include <cstddef>
#include <cstdint>

namespace iconlib::resources {

// The checksum of size bytes whose CheckSum field (4 bytes) is at
// checksum_offset. The length is added modulo 2^32.
[[nodiscard]] uint32_t pe_checksum(const uint8_t *data, std::size_t size,
                                   std::size_t checksum_offset) noexcept;

}  // namespace iconlib::resources

#endif
