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
#include "png_deflate.hpp"
#include "png_spng.hpp"
#include "png_stream.hpp"

namespace {

void check(const uint8_t *data, size_t size);

// The input with every whole chunk's CRC set right, so that the mutations
// reach the checks behind the CRCs.
std::vector<uint8_t> with_crcs_set(const uint8_t *data, size_t size) {
    std::vector<uint8_t> out(data, data + size);
    for (std::size_t pos = 8; pos + 12 <= size;) {
        const uint32_t length = iconlib::png::load_be32(&out[pos]);
        if (length > size - pos - 12) break;
        iconlib::png::store_be32(
            &out[pos + 8 + length],
            iconlib::png::chunk_crc(0, &out[pos + 4], 4 + std::size_t{length}));
        pos += 12 + length;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    check(data, size);
    const std::vector<uint8_t> fixed = with_crcs_set(data, size);
    check(fixed.data(), fixed.size());
    return 0;
}

namespace {

void check(const uint8_t *data, size_t size) {
    int32_t w = 0, h = 0;
    if (iconlib::png::read_size(data, size, &w, &h) != ICON_OK) return;
    // Pictures of icon size keep each run short.
    if (static_cast<int64_t>(w) * h > 512 * 512) return;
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
}

}  // namespace
