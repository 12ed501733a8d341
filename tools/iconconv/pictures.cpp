// Pictures named on the command line: a .png file read as it stands, or an
// .svg file drawn through iconlib_svg at each size it is needed at (where
// iconconv was built with librsvg).
#include <strings.h>

#include <cerrno>
#include <cstring>

#include "iconconv.hpp"
#ifdef ICONCONV_HAVE_SVG
#include "iconlib_svg.h"
#endif

namespace iconconv {

// Recognises picture names by suffix, loads a picture into a Picture, and redraws one as a square
// of a wanted side. read_picture fills in pixels either way, but for an SVG it also keeps the
// source text, which draw_picture prefers over the pixels when it is there. Pictures without that
// text are copied or resized from their pixels. Functions that can fail return an ICON_ status.
bool is_svg_name(const std::string &path) {
    return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".svg") == 0;
}

bool is_picture_name(const std::string &path) {
    // The .png test is case-sensitive while the .svg one is not: "a.SVG" passes, "a.PNG" does not.
    return (path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0) || is_svg_name(path);
}

int read_picture(const std::string &path, Picture *picture, std::string *reason) {
    if (!is_svg_name(path)) {
        uint8_t *rgba = nullptr, *stream = nullptr;
        // Cleared so that a value left by an earlier call cannot be reported as the reason this
        // open failed.
        errno = 0;
        const int status = icon_png_read_file_stream(
            path.c_str(), &rgba, &picture->width, &picture->height, &stream, &picture->stream_size);
        if (status != ICON_OK) {
            // A picture that could not be opened is named with the system's reason.
            const int error = errno;
            *reason = status == ICON_ERR_OPEN && error != 0
                          ? std::string("cannot read: ") + std::strerror(error)
                          : std::string(icon_png_status_text(status));
            return status;
        }
        picture->rgba.reset(rgba);
        picture->stream.reset(stream);
        return ICON_OK;
    }
#ifdef ICONCONV_HAVE_SVG
    uint8_t *bytes = nullptr;
    size_t size = 0;
    int status = icon_svg_read_file(path.c_str(), &bytes, &size);
    if (status != ICON_OK) {
        *reason = status == ICON_ERR_FORMAT ? "larger than an SVG picture may be"
                                            : icon_status_text(status);
        return status;
    }
    // The text must be in place before the next steps, since both the size query and draw_picture
    // read it from picture->svg.
    picture->svg.assign(bytes, bytes + size);
    std::free(bytes);
    int32_t w = 0, h = 0;
    status = icon_svg_size_memory(picture->svg.data(), picture->svg.size(), &w, &h);
    // Drawn at its own size, on a square of its longer side.
    const int32_t side = w > h ? w : h;
    // Source and output are the same object here. The SVG branch finishes rendering from the text
    // before it replaces the pixels. A 30 by 20 drawing ends up with width and height both 30.
    if (status == ICON_OK) status = draw_picture(*picture, side, picture);
    if (status != ICON_OK) {
        *reason = status == ICON_ERR_FORMAT
                      ? "not an SVG picture of 1 to " + std::to_string(ICON_SVG_MAX_SIDE) +
                            " pixels a side that librsvg draws"
                      : icon_status_text(status);
        return status;
    }
    return ICON_OK;
#else
    *reason = "SVG pictures need librsvg, which this iconconv was built without";
    return ICON_ERR_FORMAT;
#endif
}

// On failure out keeps its earlier contents, because every error return comes before the first
// change to it.
int draw_picture(const Picture &source, int32_t side, Picture *out) {
    uint8_t *rgba = nullptr;
    int status = ICON_ERR_FORMAT;
#ifdef ICONCONV_HAVE_SVG
    if (!source.svg.empty()) {
        status = icon_svg_render_memory(source.svg.data(), source.svg.size(), side, &rgba);
        if (status != ICON_OK) return status;
        out->rgba.reset(rgba);
        out->width = out->height = side;
        out->stream.reset();
        out->stream_size = 0;
        return ICON_OK;
    }
#endif
    // At the right size already, the pixels are copied exactly instead of being resampled.
    if (source.width == side && source.height == side && &source != out) {
        // The cast comes first so the product is formed in size_t: a side of 256 gives 262144
        // bytes.
        const std::size_t bytes = static_cast<std::size_t>(side) * side * 4;
        rgba = static_cast<uint8_t *>(std::malloc(bytes));
        if (rgba == nullptr) return ICON_ERR_MEMORY;
        std::memcpy(rgba, source.rgba.get(), bytes);
        out->rgba.reset(rgba);
        out->width = out->height = side;
        return ICON_OK;
    }
    rgba = static_cast<uint8_t *>(std::malloc(static_cast<std::size_t>(side) * side * 4));
    if (rgba == nullptr) return ICON_ERR_MEMORY;
    // Resizing goes into a separate buffer, so source may be the same object as out; its old
    // pixels are released only by the reset below.
    status = icon_picture_resize_square(source.rgba.get(), source.width, source.height, rgba, side);
    if (status != ICON_OK) {
        std::free(rgba);
        return status;
    }
    out->rgba.reset(rgba);
    out->width = out->height = side;
    // The stream belongs to the picture as it was before resizing and would no longer match the
    // new pixels.
    out->stream.reset();
    out->stream_size = 0;
    return ICON_OK;
}

}  // namespace iconconv
