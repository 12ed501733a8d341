// What the animation's reader and writer share inside the library.
#ifndef ICONLIB_ANI_ANI_RECORD_HPP
#define ICONLIB_ANI_ANI_RECORD_HPP

#include <cstddef>
#include <cstdint>

#include "../image/c_resources.hpp"

namespace iconlib::ani {

// The largest file an animation can come from: a RIFF form counts its bytes
// in 32 bits after its 8-byte head. A longer file is read only this far.
constexpr uint64_t kMaxFormFile = uint64_t{UINT32_MAX} + 8;

// Reads path whole (at most kMaxFormFile bytes) into *bytes and *size.
// ICON_OK, ICON_ERR_OPEN (no such file, or a directory, FIFO or socket,
// refused without waiting), ICON_ERR_READ or ICON_ERR_MEMORY.
[[nodiscard]] int read_whole_file(const char *path, CPtr<uint8_t> *bytes,
                                  std::size_t *size) noexcept;

}  // namespace iconlib::ani

#endif
