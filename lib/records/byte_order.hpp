// Little-endian byte order: every multi-byte number in an ICO file and a
// palette file is stored least significant byte first. Records are encoded
// field by field through these, so nothing depends on the host's byte order.
#ifndef ICONLIB_RECORDS_BYTE_ORDER_HPP
#define ICONLIB_RECORDS_BYTE_ORDER_HPP

#include <cstdint>

namespace iconlib {

[[nodiscard]] constexpr uint16_t get_u16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
[[nodiscard]] constexpr uint32_t get_u32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
[[nodiscard]] constexpr int32_t get_i32(const uint8_t *p) {
    return static_cast<int32_t>(get_u32(p));
}
inline void put_u16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put_u32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void put_i32(uint8_t *p, int32_t v) {
    put_u32(p, static_cast<uint32_t>(v));
}

}  // namespace iconlib

#endif
