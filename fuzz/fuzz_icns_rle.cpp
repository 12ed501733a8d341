// Fuzz target for the run coding of Apple icon planes: the first two bytes
// give the plane's length (0 to 65535) and the third its step (1 to 4); the
// rest are runs. A plane that decodes whole is packed again, which must stay
// within the bound and decode back to the same plane; a decode that fails
// must have written nothing past the plane.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "iconlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    constexpr size_t kHeader = 3;
    constexpr uint8_t kGuard = 0xA5;
    if (size < kHeader) return 0;
    const size_t count = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8;
    const size_t step = data[2] % 4 + 1;
    const uint8_t *runs = data + kHeader;
    const size_t runs_size = size - kHeader;

    // The plane with a guard byte after its last cell.
    std::vector<uint8_t> plane(count * step + 1, kGuard);
    size_t used = 0;
    const int status = icon_icns_rle_decode(runs, runs_size, plane.data(), count, step, &used);
    if (plane.back() != kGuard || used > runs_size) std::abort();
    if (status != ICON_OK) {
        if (status != ICON_ERR_READ && status != ICON_ERR_FORMAT) std::abort();
        return 0;
    }
    std::vector<uint8_t> packed(ICON_ICNS_RLE_BOUND(count) + 1, kGuard);
    const size_t packed_size = icon_icns_rle_encode(plane.data(), count, step, packed.data());
    if (packed_size > ICON_ICNS_RLE_BOUND(count) || packed.back() != kGuard) std::abort();
    std::vector<uint8_t> again(count * step + 1, kGuard);
    if (icon_icns_rle_decode(packed.data(), packed_size, again.data(), count, step, &used) !=
            ICON_OK ||
        used != packed_size)
        std::abort();
    for (size_t k = 0; k < count; ++k)
        if (again[k * step] != plane[k * step]) std::abort();
    return 0;
}
