// SVG documents drawn through librsvg onto a cairo image surface, then
// turned from cairo's premultiplied native-endian ARGB words into straight
// RGBA bytes, rounding as cairo's own PNG writer does (so a picture matches
// what rsvg-convert writes for the same size).
//
// librsvg is loaded when a document is first drawn, not when a program
// starts: linked in, it brings some fifty libraries (GLib, cairo, Pango,
// fontconfig ...) whose loading and start-up cost every run of a program
// seventy times the instructions of its own work, SVG or not. Each call
// opens the library (a count kept by the loader after the first time; never
// unloaded, as GLib cannot be) and looks up the functions it needs.
#include <cairo.h>
#include <dlfcn.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "iconlib_svg.h"

namespace {

constexpr double kDotsPerInch = 96.0;  // the CSS pixel, as rsvg-convert assumes

// The functions used, looked up in the loaded library (whose dependencies,
// GLib and cairo, the loader brings with it).
struct Rsvg {
#define ICONLIB_SVG_FUNCTIONS(X)                \
    X(rsvg_handle_new_from_data)                \
    X(rsvg_handle_set_dpi)                      \
    X(rsvg_handle_get_intrinsic_size_in_pixels) \
    X(rsvg_handle_get_intrinsic_dimensions)     \
    X(rsvg_handle_render_document)              \
    X(g_object_unref)                           \
    X(g_error_free)                             \
    X(cairo_image_surface_create)               \
    X(cairo_image_surface_get_data)             \
    X(cairo_image_surface_get_stride)           \
    X(cairo_surface_status)                     \
    X(cairo_surface_flush)                      \
    X(cairo_surface_destroy)                    \
    X(cairo_create)                             \
    X(cairo_destroy)                            \
    X(cairo_status)                             \
    X(cairo_translate)                          \
    X(cairo_scale)
#define ICONLIB_SVG_MEMBER(name) decltype(&::name) name = nullptr;
    ICONLIB_SVG_FUNCTIONS(ICONLIB_SVG_MEMBER)
#undef ICONLIB_SVG_MEMBER

    // Opens the library and finds every function; false when it cannot.
    bool load() {
        void *library = ::dlopen(ICONLIB_RSVG_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (library == nullptr) return false;
        bool found = true;
        // A function's address comes as an object pointer; copied, not cast.
#define ICONLIB_SVG_LOOKUP(name)                                           \
    {                                                                      \
        void *address = ::dlsym(library, #name);                           \
        static_assert(sizeof address == sizeof name, "function pointers"); \
        std::memcpy(&name, &address, sizeof name);                         \
        found = found && address != nullptr;                               \
    }
        ICONLIB_SVG_FUNCTIONS(ICONLIB_SVG_LOOKUP)
#undef ICONLIB_SVG_LOOKUP
        // The library stays loaded (RTLD_NODELETE); this only drops the count.
        ::dlclose(library);
        return found;
    }
#undef ICONLIB_SVG_FUNCTIONS
};

struct HandleFree {
    decltype(&::g_object_unref) unref;
    void operator()(RsvgHandle *h) const noexcept { unref(h); }
};
using Handle = std::unique_ptr<RsvgHandle, HandleFree>;

// A handle on the document, or null. Nothing outside the bytes is read:
// without a base file, references to other files cannot be resolved.
Handle open(const Rsvg &r, const uint8_t *svg, size_t size) {
    if (svg == nullptr || size == 0) return Handle(nullptr, HandleFree{r.g_object_unref});
    GError *error = nullptr;
    RsvgHandle *h = r.rsvg_handle_new_from_data(svg, size, &error);
    if (error != nullptr) r.g_error_free(error);
    if (h != nullptr) r.rsvg_handle_set_dpi(h, kDotsPerInch);
    return Handle(h, HandleFree{r.g_object_unref});
}

// The document's size in pixels: its width and height, or its viewBox.
bool natural_size(const Rsvg &r, RsvgHandle *h, double *width, double *height) {
    if (r.rsvg_handle_get_intrinsic_size_in_pixels(h, width, height) && *width > 0 && *height > 0)
        return true;
    gboolean has_width, has_height, has_viewbox;
    RsvgLength w, ht;
    RsvgRectangle viewbox;
    r.rsvg_handle_get_intrinsic_dimensions(h, &has_width, &w, &has_height, &ht, &has_viewbox,
                                           &viewbox);
    if (!has_viewbox || viewbox.width <= 0 || viewbox.height <= 0) return false;
    *width = viewbox.width;
    *height = viewbox.height;
    return true;
}

bool side_ok(double side) {
    return std::isfinite(side) && side >= 0.5 && side < ICON_SVG_MAX_SIDE + 0.5;
}

}  // namespace

int icon_svg_size_memory(const uint8_t *svg, size_t size, int32_t *width, int32_t *height) {
    Rsvg r;
    if (!r.load()) return ICON_ERR_OPEN;
    Handle h = open(r, svg, size);
    double w = 0, ht = 0;
    if (!h || !natural_size(r, h.get(), &w, &ht) || !side_ok(w) || !side_ok(ht))
        return ICON_ERR_FORMAT;
    *width = static_cast<int32_t>(std::lround(w));
    *height = static_cast<int32_t>(std::lround(ht));
    return ICON_OK;
}

int icon_svg_render_memory(const uint8_t *svg, size_t size, int32_t side, uint8_t **rgba) {
    if (side < 1 || side > ICON_SVG_MAX_SIDE || rgba == nullptr) return ICON_ERR_FORMAT;
    Rsvg r;
    if (!r.load()) return ICON_ERR_OPEN;
    Handle h = open(r, svg, size);
    double w = 0, ht = 0;
    if (!h || !natural_size(r, h.get(), &w, &ht)) return ICON_ERR_FORMAT;
    cairo_surface_t *surface = r.cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    if (r.cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        r.cairo_surface_destroy(surface);
        return ICON_ERR_MEMORY;
    }
    cairo_t *cr = r.cairo_create(surface);
    const double scale = std::fmin(side / w, side / ht);
    r.cairo_translate(cr, (side - w * scale) / 2, (side - ht * scale) / 2);
    r.cairo_scale(cr, scale, scale);
    const RsvgRectangle viewport = {0, 0, w, ht};
    GError *error = nullptr;
    const gboolean drawn = r.rsvg_handle_render_document(h.get(), cr, &viewport, &error);
    if (error != nullptr) r.g_error_free(error);
    const cairo_status_t status = r.cairo_status(cr);
    r.cairo_destroy(cr);
    r.cairo_surface_flush(surface);
    if (!drawn || status != CAIRO_STATUS_SUCCESS) {
        r.cairo_surface_destroy(surface);
        return status == CAIRO_STATUS_NO_MEMORY ? ICON_ERR_MEMORY : ICON_ERR_FORMAT;
    }
    const size_t n = static_cast<size_t>(side) * side;
    auto *out = static_cast<uint8_t *>(std::malloc(n * 4));
    if (out == nullptr) {
        r.cairo_surface_destroy(surface);
        return ICON_ERR_MEMORY;
    }
    const unsigned char *data = r.cairo_image_surface_get_data(surface);
    const int stride = r.cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < side; ++y) {
        const auto *row =
            reinterpret_cast<const uint32_t *>(data + static_cast<size_t>(y) * stride);
        for (int32_t x = 0; x < side; ++x) {
            const uint32_t argb = row[x];
            const unsigned a = argb >> 24;
            uint8_t *px = out + (static_cast<size_t>(y) * side + x) * 4;
            px[3] = static_cast<uint8_t>(a);
            for (int c = 0; c < 3; ++c) {
                const unsigned v = argb >> (16 - 8 * c) & 0xFF;
                px[c] = a == 0 ? 0 : static_cast<uint8_t>((v * 255 + a / 2) / a);
            }
        }
    }
    r.cairo_surface_destroy(surface);
    *rgba = out;
    return ICON_OK;
}

int icon_svg_read_file(const char *path, uint8_t **svg, size_t *size) {
    std::FILE *f = std::fopen(path, "rb");
    if (f == nullptr) return ICON_ERR_OPEN;
    uint8_t *bytes = nullptr;
    size_t held = 0, capacity = 0;
    int status = ICON_OK;
    for (;;) {
        if (held == capacity) {
            if (capacity >= ICON_SVG_MAX_FILE_BYTES) {
                status = ICON_ERR_FORMAT;
                break;
            }
            const size_t grown = capacity == 0 ? 65536 : capacity * 2;
            auto *more = static_cast<uint8_t *>(std::realloc(bytes, grown));
            if (more == nullptr) {
                status = ICON_ERR_MEMORY;
                break;
            }
            bytes = more;
            capacity = grown;
        }
        const size_t got = std::fread(bytes + held, 1, capacity - held, f);
        held += got;
        if (got == 0) break;
    }
    if (status == ICON_OK && std::ferror(f)) status = ICON_ERR_READ;
    std::fclose(f);
    if (status != ICON_OK) {
        std::free(bytes);
        return status;
    }
    *svg = bytes;
    *size = held;
    return ICON_OK;
}
