// iconconv convert [--depth D] IN OUT: loads IN, changes every image's kind
// when --depth is given, and saves OUT at once. Without --depth the images
// go out as they came in: a kept entry byte for byte, a palette image in
// the writer's form. With -o DIR, every FILE is converted in the one
// process to DIR/BASE.EXT, for batches.
#include <cctype>
#include <cstdio>
#include <map>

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

// What the command line asks of every conversion.
struct Options {
    std::optional<Depth> depth;
    IconHotspot hotspot{0, 0};
    bool have_hotspot = false;
    std::string to;
    int32_t size = 0;  // --size (1 to 8192), for an animated PNG; 0 when not given: the largest
};

int convert_one(const std::string &in, const std::string &out, const Options &options);

// The output of one input of a batch: DIR/BASE.EXT, BASE the input's name
// without its directory and its last extension, EXT that of --to (none for
// an Xcursor file, which has none of its own), else the input's own.
std::string batch_output(const std::string &dir, const std::string &in, const std::string &to) {
    const std::size_t slash = in.rfind('/');
    std::string base = slash == std::string::npos ? in : in.substr(slash + 1);
    std::string extension;
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        extension = base.substr(dot);
        base.erase(dot);
    }
    if (to == "xcursor") extension.clear();
    if (to == "ani" || to == "cur" || to == "ico") extension = "." + to;
    if (to == "apng") extension = ".png";
    return dir + base + extension;
}

// Every input converted into dir; one input's failure is said, naming it,
// and the others are still done. 0, or 1 when any failed.
int convert_batch(const std::string &dir, const std::vector<std::string> &files,
                  const Options &options) {
    int result = 0;
    std::map<std::string, Source> written;
    for (const std::string &in : files) {
        const std::string out = batch_output(dir, in, options.to);
        const Source source = source_of(in);
        const auto earlier = written.find(out);
        if (earlier != written.end() && !earlier->second.same_file(source)) {
            complain(in, out + " was already written from " + earlier->second.name +
                             " in this run, skipped");
            result = 1;
            continue;
        }
        // What is refused for the whole command line in a single conversion
        // is refused for this input alone here.
        const CursorKind from = read_head(in);
        const CursorKind kind = output_kind(options.to, out, from);
        if (options.depth &&
            (from != CursorKind::Icon || kind == CursorKind::Xcursor || kind == CursorKind::Ani)) {
            complain(in, "--depth is for icon and cursor files only, nothing written");
            result = 1;
            continue;
        }
        if (options.have_hotspot && from == CursorKind::Icon && !ends_with_any_case(out, ".cur")) {
            complain(in, "--hotspot is for a cursor (--to cur), nothing written");
            result = 1;
            continue;
        }
        if (convert_one(in, out, options) != 0) {
            result = 1;
            continue;
        }
        written.emplace(out, source);
    }
    return result;
}

}  // namespace

int run_convert(const std::vector<std::string> &args) {
    Options options;
    std::optional<Depth> &depth = options.depth;
    bool &have_hotspot = options.have_hotspot;
    std::string &to = options.to;
    std::string dir;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size();) {
        std::string value, error;
        if (take_option(args, &i, "--output", "-o", &value, &error)) {
            if (!error.empty()) return usage_error("convert: " + error);
            if (value.empty()) return usage_error("convert: -o needs a directory");
            dir = value;
            continue;
        }
        if (take_option(args, &i, "--to", nullptr, &value, &error)) {
            if (!error.empty()) return usage_error("convert: " + error);
            if (value != "xcursor" && value != "ani" && value != "cur" && value != "ico" &&
                value != "apng")
                return usage_error(
                    "convert: --to takes xcursor, ani, cur or apng (or ico with -o "
                    "DIR), not '" +
                    value + "'");
            to = value;
            continue;
        }
        int result = 0;
        if (take_apng_size(args, &i, "convert", &options.size, &result)) {
            if (result != 0) return result;
            continue;
        }
        if (take_option(args, &i, "--hotspot", nullptr, &value, &error)) {
            if (!error.empty()) return usage_error("convert: " + error);
            if (!parse_hotspot(value, &options.hotspot))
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
    if (to == "apng" && (depth || have_hotspot))
        return usage_error("convert: --depth and --hotspot are not for an animated PNG");
    if (!dir.empty()) {
        if (files.empty()) return usage_error("convert: -o DIR takes one FILE or more");
        if (options.size != 0 && to != "apng")
            return usage_error("convert: --size is for an animated PNG (--to apng)");
        if (to == "ico" && have_hotspot)
            return usage_error("convert: --hotspot is for a cursor (--to cur)");
        if (dir.back() != '/') dir += '/';
        return convert_batch(dir, files, options);
    }
    if (to == "ico")
        return usage_error(
            "convert: --to takes xcursor, ani or cur (or ico with -o DIR), not "
            "'ico'");
    if (files.size() != 2) return usage_error("convert: takes IN and OUT");
    return convert_one(files[0], files[1], options);
}

namespace {

int convert_one(const std::string &in, const std::string &out, const Options &options) {
    const std::optional<Depth> &depth = options.depth;
    const IconHotspot hotspot = options.hotspot;
    const bool have_hotspot = options.have_hotspot;
    const std::string &to = options.to;
    const CursorKind from = read_head(in);
    // An animated PNG: asked for, or named .png from an animation.
    if (to == "apng" ||
        (to.empty() && from != CursorKind::Icon && ends_with_any_case(out, ".png"))) {
        if (depth || have_hotspot)
            return usage_error("convert: --depth and --hotspot are not for an animated PNG");
        return convert_to_apng(in, out, options.size);
    }
    if (options.size != 0) return usage_error("convert: --size is for an animated PNG (--to apng)");
    // A .png is a picture, not an icon file: extract writes those.
    if (ends_with_any_case(out, ".png"))
        return usage_error("convert: " + out + " would be a PNG picture; iconconv extract -o DIR " +
                           in + " writes the pictures of its images");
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
                const bool large = size.width > kMaxEntrySide || size.height > kMaxEntrySide;
                complain(
                    in,
                    "image " + std::to_string(index) + ": " +
                        (too_large_for(chosen, size.width, size.height) ? palette_side_limit_text()
                         : large && chosen == Depth::Bits32
                             ? "a 32-bit bitmap is at most " + std::to_string(kMaxEntrySide) +
                                   " pixels a side (--depth png keeps the picture)"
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

}  // namespace

}  // namespace iconconv
