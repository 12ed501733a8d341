// Fuzz target for iconconv's Xcursor reader: any bytes as an Xcursor file.
// After a successful read the images are written again, read back and
// compared (sides, hotspots, delays, and each pixel premultiplied as the
// file stores it); the sanitizers catch leaks and bad reads.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "iconlib.h"
#include "xcursor.hpp"

namespace {

uint32_t premultiplied(const uint8_t *px) {
    const uint32_t a = px[3];
    const auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (pre(px[0]) << 16) | (pre(px[1]) << 8) | pre(px[2]);
}

bool same(const iconconv::xcursor::Image &x, const iconconv::xcursor::Image &y) {
    if (x.nominal != y.nominal || x.width != y.width || x.height != y.height || x.xhot != y.xhot ||
        x.yhot != y.yhot || x.delay_ms != y.delay_ms || x.rgba.size() != y.rgba.size())
        return false;
    for (std::size_t i = 0; i < x.rgba.size(); i += 4)
        if (premultiplied(&x.rgba[i]) != premultiplied(&y.rgba[i])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<iconconv::xcursor::Image> images, again;
    if (iconconv::xcursor::read(data, size, &images) != ICON_OK) return 0;
    std::vector<uint8_t> file;
    if (iconconv::xcursor::write(images, &file) != ICON_OK) std::abort();
    if (iconconv::xcursor::read(file.data(), file.size(), &again) != ICON_OK) std::abort();
    if (again.size() != images.size()) std::abort();
    for (std::size_t k = 0; k < images.size(); ++k)
        if (!same(images[k], again[k])) std::abort();
    return 0;
}
