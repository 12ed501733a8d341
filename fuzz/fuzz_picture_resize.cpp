// Fuzz target for icon_picture_resize: the first six bytes choose the sizes
// (source sides 1 to 8192 each, at most 2^14 pixels in all so that a run stays
// short; target sides 1 to 256), the rest are the pixels, repeated to fill the
// picture. Checks what holds for every picture: the call succeeds, a fully
// transparent result pixel has no colour, and the colour under fully
// transparent source pixels changes nothing; and the picture resized into
// its square equals its built square resized.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "iconlib.h"

namespace {

constexpr size_t kHeader = 6;
constexpr int32_t kMaxSourceSide = 8192;
constexpr int32_t kMaxTargetSide = 256;
constexpr int64_t kMaxSourcePixels = int64_t{1} << 14;

int32_t side_of(const uint8_t *p, int32_t max) {
    return static_cast<int32_t>((p[0] | p[1] << 8) % max) + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kHeader) return 0;
    const int32_t sw = side_of(data, kMaxSourceSide);
    int32_t sh = side_of(data + 2, kMaxSourceSide);
    if (int64_t{sw} * sh > kMaxSourcePixels) sh = static_cast<int32_t>(kMaxSourcePixels / sw);
    const int32_t dw = data[4] % kMaxTargetSide + 1;
    const int32_t dh = data[5] % kMaxTargetSide + 1;
    const uint8_t *pixels = data + kHeader;
    const size_t given = size - kHeader;

    std::vector<uint8_t> src(static_cast<size_t>(sw) * sh * 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = given ? pixels[i % given] : 0;
    std::vector<uint8_t> dst(static_cast<size_t>(dw) * dh * 4);
    if (icon_picture_resize(src.data(), sw, sh, dst.data(), dw, dh) != ICON_OK) std::abort();
    for (size_t i = 0; i < dst.size(); i += 4)
        if (dst[i + 3] == 0 && (dst[i] | dst[i + 1] | dst[i + 2]) != 0) std::abort();

    for (size_t i = 0; i < src.size(); i += 4)
        if (src[i + 3] == 0)
            for (int c = 0; c < 3; ++c) src[i + c] = static_cast<uint8_t>(~src[i + c]);
    std::vector<uint8_t> again(dst.size());
    if (icon_picture_resize(src.data(), sw, sh, again.data(), dw, dh) != ICON_OK) std::abort();
    if (std::memcmp(again.data(), dst.data(), dst.size()) != 0) std::abort();

    // Resizing into the square of a picture without building the square
    // gives what resizing the built square gives (while the square is small).
    const int32_t side = sw > sh ? sw : sh;
    if (int64_t{side} * side <= kMaxSourcePixels) {
        std::vector<uint8_t> square(static_cast<size_t>(side) * side * 4, 0);
        const int32_t x0 = (side - sw) / 2, y0 = (side - sh) / 2;
        for (int32_t y = 0; y < sh; ++y)
            std::memcpy(&square[(static_cast<size_t>(y0 + y) * side + x0) * 4],
                        &src[static_cast<size_t>(y) * sw * 4], static_cast<size_t>(sw) * 4);
        std::vector<uint8_t> built(static_cast<size_t>(dw) * dw * 4), direct(built.size());
        if (icon_picture_resize(square.data(), side, side, built.data(), dw, dw) != ICON_OK ||
            icon_picture_resize_square(src.data(), sw, sh, direct.data(), dw) != ICON_OK ||
            built != direct)
            std::abort();
    }
    return 0;
}
