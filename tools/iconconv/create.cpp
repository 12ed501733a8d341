// iconconv create -o OUT [--cursor] [--hotspot X,Y] [--depth D] [--sizes LIST] [--allow-large]
// PICTURE.png...: one image per picture, in the order given (with --sizes: one
// per listed size, see sizes.cpp), saved at once (a failure leaves no file and
// no partial file behind).
#include <cerrno>
#include <cstdlib>

#include "animation.hpp"
#include "iconconv.hpp"

namespace iconconv {

// Splits at the first comma, so in "1,2,3" the second piece is "2,3" and fails the digit test
// below. *hotspot is written only after both numbers have passed, so a refused text leaves the
// caller's value as it was.
bool parse_hotspot(const std::string &text, IconHotspot *hotspot) {
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    unsigned long parts[2];
    const std::string pieces[2] = {text.substr(0, comma), text.substr(comma + 1)};
    for (int k = 0; k < 2; ++k) {
        const std::string &piece = pieces[k];
        // The digit test keeps out the signs and leading blanks that strtoul would accept, and
        // five characters are too few to overflow it. Leading zeros count towards the five:
        // "00007" is 7, "000007" is refused.
        if (piece.empty() || piece.size() > 5 ||
            piece.find_first_not_of("0123456789") != std::string::npos)
            return false;
        parts[k] = std::strtoul(piece.c_str(), nullptr, 10);
        // Five digits still reach 99999, and the casts below would wrap: 65536 would turn into 0.
        if (parts[k] > UINT16_MAX) return false;
    }
    hotspot->x = static_cast<uint16_t>(parts[0]);
    hotspot->y = static_cast<uint16_t>(parts[1]);
    return true;
}

namespace {

std::string size_text(int32_t width, int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

// Works in stages: read the options, settle the kind of file, check every picture, make the sizes
// asked for, then build and save. Options may come in any order, so checks that involve two of
// them wait until the loop is over.
int run_create(const std::vector<std::string> &args) {
    // Looks ahead of the option loop, because --ani and --apng hand the whole unparsed command
    // line to another builder. The first of the two found decides, and words after "--" are not
    // looked at.
    for (const std::string &arg : args) {
        if (arg == "--") break;
        if (arg == "--ani") return create_animation(args);
        if (arg == "--apng") return create_apng(args);
    }
    std::string out;
    bool cursor = false;
    bool have_hotspot = false;
    IconHotspot hotspot{0, 0};
    Depth depth = Depth::Auto;
    std::vector<int32_t> sizes;  // --sizes: the images to make; empty: one per picture
    std::vector<std::string> inputs;
    std::string to;          // --to: icns, ico or cur; empty: by OUT's name
    std::string sizes_text;  // --sizes, read below
    bool have_sizes = false;
    bool depth_given = false;
    bool allow_large = false;  // --allow-large: ICO entries past 256
    // The loop header does not advance i: the flag branches step it themselves, and the take_
    // helpers move it through the pointer. A new branch must do the same or the loop never ends.
    for (std::size_t i = 0; i < args.size();) {
        std::string value, error;
        if (args[i] == "--cursor") {
            cursor = true;
            ++i;
            continue;
        }
        if (args[i] == "--allow-large") {
            allow_large = true;
            ++i;
            continue;
        }
        if (take_option(args, &i, "--output", "-o", &value, &error)) {
            if (!error.empty()) return usage_error("create: " + error);
            out = value;
            continue;
        }
        if (take_option(args, &i, "--hotspot", nullptr, &value, &error)) {
            if (!error.empty()) return usage_error("create: " + error);
            if (!parse_hotspot(value, &hotspot))
                return usage_error("create: --hotspot takes X,Y (0 to 65535), not '" + value + "'");
            have_hotspot = true;
            continue;
        }
        if (take_option(args, &i, "--depth", nullptr, &value, &error)) {
            if (!error.empty()) return usage_error("create: " + error);
            const std::optional<Depth> parsed = parse_depth(value, &error);
            if (!parsed) return usage_error("create: " + error);
            depth = *parsed;
            // Depth::Auto is also the starting value, so depth alone cannot tell an explicit
            // --depth auto from no option; the Apple icon check below needs to know.
            depth_given = true;
            continue;
        }
        if (take_option(args, &i, "--to", nullptr, &value, &error)) {
            if (!error.empty()) return usage_error("create: " + error);
            if (value != "icns" && value != "ico" && value != "cur")
                return usage_error("create: --to takes icns, ico or cur, not '" + value + "'");
            to = value;
            continue;
        }
        if (take_option(args, &i, "--sizes", nullptr, &value, &error)) {
            if (!error.empty()) return usage_error("create: " + error);
            // Read once the kind of file is known: an Apple icon file holds
            // sides up to 1024.
            sizes_text = value;
            // Kept apart from the text, so that an empty list still goes to the parser instead of
            // passing for no --sizes.
            have_sizes = true;
            continue;
        }
        if (!take_operand(args, &i, "create", &inputs)) return 1;
    }
    if (out.empty()) return usage_error("create: no output file given (-o OUT)");
    if (inputs.empty()) return usage_error("create: no PICTURE.png given");
    if (have_hotspot && !cursor) return usage_error("create: --hotspot needs --cursor");
    if (to == "cur") cursor = true;
    // --to outranks the name: with --to ico, an OUT ending in .icns is still written as an icon
    // file.
    const bool apple = to == "icns" || (to.empty() && is_apple_icon_name(out));
    if (apple && (cursor || depth_given))
        return usage_error("create: an Apple icon file takes neither --cursor nor --depth");
    if (apple && allow_large)
        return usage_error(
            "create: --allow-large is for icon and cursor files (an Apple icon "
            "file holds 1024 pixels a side anyway)");
    if (have_sizes) {
        std::string error;
        std::optional<std::vector<int32_t>> parsed =
            apple ? parse_apple_sizes(sizes_text, &error)
                  : parse_sizes(sizes_text, &error, allow_large);
        // A refused "mac" gets a message of its own, since the word belongs to the other kind of
        // file and the parser's error would not say so.
        if (!parsed)
            return usage_error("create: " +
                               (sizes_text == "mac"
                                    ? "--sizes mac is for an Apple icon file (-o NAME.icns)"
                                    : error));
        sizes = std::move(*parsed);
    }
    // An Apple icon file's largest kind is 1024 pixels a side; so is the
    // largest ICO entry --allow-large makes.
    const int32_t max_side = apple         ? ICON_ICNS_MAX_SIDE
                             : allow_large ? kMaxLargeEntrySide
                                           : kMaxEntrySide;
    // This counts the pictures given, not the images to be made; with --sizes the number of images
    // follows the list, and the insertion below has its own limit.
    if (inputs.size() > ICON_MAX_IMAGES)
        return usage_error("create: a file holds at most " + std::to_string(ICON_MAX_IMAGES) +
                           " images, " + std::to_string(inputs.size()) + " pictures given");

    // Every picture is read and checked before anything is made, so that one
    // bad picture is reported with all the others and no file is written.
    std::vector<Picture> pictures(inputs.size());
    int result = 0;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        Picture &p = pictures[k];
        std::string reason;
        if (read_picture(inputs[k], &p, &reason) != ICON_OK) {
            complain(inputs[k], reason);
            result = 1;
            continue;
        }
        // With --sizes a picture is only a source, of any size the PNG
        // reader takes.
        if (sizes.empty() && (p.width > max_side || p.height > max_side)) {
            // The hint is added only where the flag would help: a 512x512 picture gets it, while
            // one beyond the larger limit, or bound for an Apple icon file, is pointed to --sizes
            // alone.
            const bool allowable = !apple && !allow_large && p.width <= kMaxLargeEntrySide &&
                                   p.height <= kMaxLargeEntrySide;
            complain(inputs[k], size_text(p.width, p.height) + " is too large: an image is 1 to " +
                                    std::to_string(max_side) +
                                    " pixels a side; use --sizes to make smaller images from it" +
                                    (allowable ? " (or --allow-large for a PNG entry past 256, "
                                                 "which Windows skips)"
                                               : ""));
            result = 1;
            continue;
        }
        // Hotspots count from 0, so a picture 32 pixels wide takes x from 0 to 31. With --sizes
        // the picture's own size does not matter, and the listed sides are tested below instead.
        if (cursor && sizes.empty() && (hotspot.x >= p.width || hotspot.y >= p.height)) {
            complain(inputs[k], "the hotspot " + std::to_string(hotspot.x) + "," +
                                    std::to_string(hotspot.y) + " lies outside the " +
                                    size_text(p.width, p.height) + " picture");
            result = 1;
        }
    }
    // The hotspot is not scaled per size, so it must fit the smallest side: 20,20 suits 32 but not
    // 16. One message is enough, hence the break.
    for (int32_t side : sizes)
        if (cursor && (hotspot.x >= side || hotspot.y >= side)) {
            complain(out, "the hotspot " + std::to_string(hotspot.x) + "," +
                              std::to_string(hotspot.y) + " lies outside the " +
                              size_text(side, side) + " image");
            result = 1;
            break;
        }
    if (result != 0) return result;
    if (!sizes.empty()) {
        // Both vectors are passed for changing, as the code below walks them in step: inputs[k]
        // has to name the source of pictures[k], and inputs.size() is the number of images.
        const int made = sized_pictures(sizes, &pictures, &inputs);
        if (made != ICON_OK) {
            complain(out, icon_status_text(made));
            return 1;
        }
    }

    if (apple) {
        AppleIcon icon;
        if (apple_icon_from_pictures(pictures, inputs, &icon.icns) != 0) return 1;
        return save_apple_icon(icon.icns, out);
    }

    Document document(cursor ? kResTypeCursor : kResTypeIcon);
    IconImage *last = &document.doc.head;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const Picture &p = pictures[k];
        // Auto is settled for each picture by itself, so one file may mix depths.
        const Depth chosen =
            depth == Depth::Auto ? choose_depth(p.rgba.get(), p.width, p.height) : depth;
        IconImage *image = image_from_picture(p, chosen);
        if (image == nullptr) {
            const bool large = p.width > kMaxEntrySide || p.height > kMaxEntrySide;
            // A null image does not say why, so the reason is worked out from the depth and size.
            // A 300x300 picture with --depth 32 is told to use a PNG entry; what neither limit
            // explains is reported as lack of memory.
            complain(inputs[k], too_large_for(chosen, p.width, p.height) && !large
                                    ? palette_side_limit_text() + ": use --depth 32 or png"
                                : large && chosen != Depth::Png
                                    ? "an entry past " + std::to_string(kMaxEntrySide) +
                                          " pixels a side is a PNG entry: use --depth png (or auto)"
                                    : std::string(icon_status_text(ICON_ERR_MEMORY)));
            return 1;
        }
        // Only for cursors: in an icon's entry the same two words hold the planes and the bit
        // count.
        if (cursor) image->ih.hs = hotspot;
        if (!icon_insert_after(image, last)) {
            // The image was not linked into the document, so it has to be freed here.
            icon_free(image);
            complain(out, "a file holds at most " + std::to_string(ICON_MAX_IMAGES) + " images");
            return 1;
        }
        // Inserting after the latest image, not after the head, keeps the order given.
        last = image;
    }
    return save(&document, out);
}

}  // namespace iconconv
