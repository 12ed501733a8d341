// iconconv convert [--depth D] IN OUT: loads IN, changes every image's kind
// when --depth is given, and saves OUT at once. Without --depth the images
// go out as they came in: a kept entry byte for byte, a palette image in
// the writer's form.
#include "iconconv.hpp"

namespace iconconv {

namespace {

// The images' own statuses that mean part of the file was lost in reading.
bool damaged(int status) {
    return status == ICON_ERR_READ || status == ICON_ERR_MEMORY || status == ICON_ERR_FORMAT;
}

}  // namespace

int run_convert(const std::vector<std::string> &args) {
    std::optional<Depth> depth;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size();) {
        std::string value, error;
        if (take_option(args, &i, "--depth", nullptr, &value, &error)) {
            if (!error.empty()) return usage_error("convert: " + error);
            depth = parse_depth(value, &error);
            if (!depth) return usage_error("convert: " + error);
            continue;
        }
        if (!take_operand(args, &i, "convert", &files)) return 1;
    }
    if (files.size() != 2) return usage_error("convert: takes IN and OUT");
    const std::string &in = files[0];
    const std::string &out = files[1];

    if (is_apple_icon_file(in)) return convert_apple_icon(in, out, depth);
    Document document(0);
    if (!load(in, &document)) return 1;
    // A damaged image would be saved as far as it was read: refuse rather
    // than pass the damage on as a whole-looking file.
    const std::vector<IconImage *> images = document.images();
    for (std::size_t index = 0; index < images.size(); ++index) {
        if (damaged(images[index]->status)) {
            complain(in, "image " + std::to_string(index) + ": " +
                             icon_status_text(images[index]->status) + ", nothing written");
            return 1;
        }
    }
    if (is_apple_icon_name(out)) {
        if (depth) return usage_error("convert: --depth is for icon files, not .icns");
        return convert_to_apple_icon(&document, in, out);
    }
    if (depth) {
        const bool cursor = document.doc.nh.ResType == kResTypeCursor;
        for (std::size_t index = 0; index < images.size(); ++index) {
            IconImage *image = images[index];
            Depth chosen = *depth;
            if (chosen == Depth::Auto) {
                Picture picture;
                const int rendered = render(image, &picture);
                if (rendered != ICON_OK) {
                    complain(in, "image " + std::to_string(index) + ": " +
                                     picture_status_text(rendered));
                    return 1;
                }
                chosen = choose_depth(picture.rgba.get(), picture.width, picture.height);
            }
            const int changed = icon_change_kind(image, depth_kind(chosen), depth_colours(chosen),
                                                 icon_png_codec(), nullptr);
            if (changed != ICON_OK) {
                const IconSize size = icon_picture_size(image);
                complain(in, "image " + std::to_string(index) + ": " +
                                 (too_large_for(chosen, size.width, size.height)
                                      ? palette_side_limit_text()
                                      : picture_status_text(changed)));
                return 1;
            }
            if (!cursor) set_icon_entry_depth(image);
        }
    }
    return save(&document, out);
}

}  // namespace iconconv
