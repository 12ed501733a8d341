// Fuzz target for the PNG codec's own decoder of whole plain streams: any
// bytes as a PNG stream. Whenever the own decoder takes the stream whole,
// libspng must decode it whole too and to the very same picture; whatever
// it takes or leaves, the codec's result is libspng's (status and rows),
// except that a stream the own decoder takes whole is never reported as
// damaged. A stream the quick whole-stream check passes decodes whole.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "iconlib_png.h"
#include "png_spng.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int32_t w = 0, h = 0;
    if (iconlib::png::read_size(data, size, &w, &h) != ICON_OK) return 0;
    // Pictures of icon size keep each run short.
    if (static_cast<int64_t>(w) * h > 512 * 512) return 0;
    const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    std::vector<uint8_t> own(bytes), codec(bytes, 0xA5), spng(bytes, 0x5A);
    const int taken = iconlib::png::decode_plain(data, size, own.data(), w, h);
    const int status =
        icon_png_codec()->decode(data, static_cast<uint32_t>(size), codec.data(), w, h);
    const int reference = iconlib::png::decode_with_libspng(data, size, spng.data(), w, h);
    if (taken == ICON_OK) {
        if (status != ICON_OK || reference != ICON_OK) std::abort();
        if (own != spng || codec != spng) std::abort();
    } else if (taken == iconlib::png::kNotTaken) {
        if (status != reference || codec != spng) std::abort();
    } else if (taken != ICON_ERR_MEMORY) {
        std::abort();
    }
    if (size <= UINT32_MAX &&
        icon_png_check_plain_stream(data, static_cast<uint32_t>(size), nullptr, nullptr) ==
            ICON_OK &&
        status != ICON_OK)
        std::abort();
    return 0;
}
