// iconconv convert [--depth D] IN OUT: loads IN, changes every image's kind
// when --depth is given, and saves OUT at once. Without --depth the images
// go out as they came in: a kept entry byte for byte, a palette image in
// the writer's form.
#include <cctype>
#include <cstdio>

#include "animation.hpp"
#include "iconconv.hpp"
#include "members.hpp"
#include "xcursor.hpp"

namespace iconconv {

namespace {

// The images' own statuses that mean part of the file was lost in reading.
bool damaged(int status) {
    return status == ICON_ERR_READ || status == ICON_ERR_MEMORY || status == ICON_ERR_FORMAT;
}

// The same, with the suffix's letters in either case.
bool ends_with_any_case(const std::string &name, const char *suffix) {
    const std::string s(suffix);
    if (name.size() <= s.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char a = name[name.size() - s.size() + i], b = s[i];
        if (std::tolower(static_cast<unsigned char>(a)) != b) return false;
    }
    return true;
}

bool ends_with(const std::string &name, const char *suffix) {
    const std::string s(suffix);
    return name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
}

// The kind OUT is written as: --to, else its extension (.ani, .cur, .ico);
// from an animated cursor or an Xcursor file any other name is an Xcursor
// file (they have no extension of their own).
CursorKind output_kind(const std::string &to, const std::string &out, CursorKind from) {
    if (to == "xcursor") return CursorKind::Xcursor;
    if (to == "ani") return CursorKind::Ani;
    if (to == "cur") return CursorKind::Cur;
    if (ends_with(out, ".ani")) return CursorKind::Ani;
    if (from == CursorKind::Icon) return CursorKind::Icon;
    if (ends_with(out, ".cur") || ends_with(out, ".ico")) return CursorKind::Cur;
    return CursorKind::Xcursor;
}

}  // namespace

int run_convert(const std::vector<std::string> &args) {
    std::optional<Depth> depth;
    IconHotspot hotspot{0, 0};
    bool have_hotspot = false;
    std::string to;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size();) {
        std::string value, error;
        if (take_option(args, &i, "--to", nullptr, &value, &error)) {
            if (!error.empty()) return usage_error("convert: " + error);
            if (value != "xcursor" && value != "ani" && value != "cur")
                return usage_error("convert: --to takes xcursor, ani or cur, not '" + value + "'");
            to = value;
            continue;
        }
        if (take_option(args, &i, "--hotspot", nullptr, &value, &error)) {
            if (!error.empty()) return usage_error("convert: " + error);
            if (!parse_hotspot(value, &hotspot))
                return usage_error("convert: --hotspot takes X,Y (0 to 65535), not '" + value +
                                   "'");
            have_hotspot = true;
            continue;
        }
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
    // A .png is a picture, not an icon file: extract writes those.
    if (ends_with_any_case(out, ".png"))
        return usage_error("convert: " + out + " would be a PNG picture; iconconv extract -o DIR " +
                           in + " writes the pictures of its images");
    const CursorKind from = read_head(in);
    const CursorKind kind = output_kind(to, out, from);
    if (from != CursorKind::Icon || kind == CursorKind::Xcursor || kind == CursorKind::Ani) {
        if (depth) return usage_error("convert: --depth is for icon and cursor files only");
        return convert_cursor(in, out, kind, have_hotspot ? &hotspot : nullptr);
    }

    MemberFile found = read_members(in);
    if (found.status != ICON_OK) return 1;
    if (found.members.size() != 1) {
        complain(in, "holds " + std::to_string(found.members.size()) +
                         " icon or cursor files; convert takes one (extract takes them all)");
        return 1;
    }
    const Member &member = found.members[0];
    if (member.status != ICON_OK) {
        say_member_failed(member);
        return 1;
    }
    if (member.apple) return convert_apple_icon(in, *member.apple, out, depth);
    Document &document = *member.document;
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
        }
    }
    // The output's kind follows its name: a .cur is a cursor (hotspot 0,0
    // unless --hotspot gives one; a cursor's own hotspots stay), a .ico an
    // icon (the writer sets an icon's entry words).
    if (ends_with_any_case(out, ".cur") || to == "cur") {
        const bool was_cursor = document.doc.nh.ResType == kResTypeCursor;
        document.doc.nh.ResType = kResTypeCursor;
        for (IconImage *image : images)
            if (have_hotspot || !was_cursor) image->ih.hs = hotspot;
    } else if (ends_with_any_case(out, ".ico")) {
        if (have_hotspot) return usage_error("convert: --hotspot is for a cursor (OUT.cur)");
        document.doc.nh.ResType = kResTypeIcon;
    } else if (have_hotspot) {
        return usage_error("convert: --hotspot is for a cursor (OUT.cur)");
    }
    return save(&document, out);
}

}  // namespace iconconv
