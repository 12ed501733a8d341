// iconconv show [-i N] FILE...: every image drawn in the terminal.
//
// A text cell is about twice as tall as it is wide, so each cell shows two
// pixels, one above the other: the upper half block character in the upper
// pixel's colour on a background of the lower pixel's colour, both as 24-bit
// colour escapes. Transparency shows as a two-grey checkerboard behind the
// picture. A picture wider than the terminal is resized to its width.
//
// With NO_COLOR set (and not empty, as that convention asks) no escape is
// written: each cell is a plain character whose density follows the
// brightness and opacity of its two pixels, a space where both are fully
// transparent.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "animation.hpp"
#include "iconconv.hpp"
#include "members.hpp"

namespace iconconv {

namespace {

constexpr int kChannels = 4;
constexpr int32_t kDefaultColumns = 80;
constexpr int32_t kMaxColumns = 100000;

// The checkerboard behind transparent pixels: squares of 4 x 4 pixels (4
// cells wide, 2 high) in two greys.
constexpr int kCheckerShift = 2;
constexpr uint8_t kCheckerLight = 204;
constexpr uint8_t kCheckerDark = 153;

constexpr char kUpperHalfBlock[] = "\xE2\x96\x80";  // U+2580, UTF-8
constexpr char kReset[] = "\x1b[0m";

// From no ink to most, the first for two fully transparent pixels only.
constexpr char kInkRamp[] = " .:-=+*#%@";
constexpr int kInkSteps = sizeof kInkRamp - 1;

// COLUMNS when it is a positive number, else the terminal's width, else 80.
int32_t terminal_columns() {
    if (const char *text = std::getenv("COLUMNS")) {
        errno = 0;
        char *end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (errno == 0 && end != text && *end == '\0' && value > 0 && value <= kMaxColumns)
            return static_cast<int32_t>(value);
    }
    struct winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return kDefaultColumns;
}

bool no_color() {
    const char *value = std::getenv("NO_COLOR");
    return value != nullptr && value[0] != '\0';
}

// What an image's status says about its picture: the status text, except
// that a header or stream describing no picture says so.
struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

// The pixel at (x, y) over the checkerboard.
Rgb over_checker(const uint8_t *px, int32_t x, int32_t y) {
    const uint32_t grey =
        (((x >> kCheckerShift) + (y >> kCheckerShift)) & 1) ? kCheckerDark : kCheckerLight;
    const uint32_t a = px[3];
    auto mix = [a, grey](uint32_t c) {
        return static_cast<uint8_t>((c * a + grey * (255 - a) + 127) / 255);
    };
    return Rgb{mix(px[0]), mix(px[1]), mix(px[2])};
}

// Brightness times opacity, 0 to 255.
uint32_t ink(const uint8_t *px) {
    const uint32_t luma = (299u * px[0] + 587u * px[1] + 114u * px[2] + 500u) / 1000u;
    return (luma * px[3] + 127) / 255;
}

void append_colour(std::string *line, const char *layer, Rgb c) {
    *line += "\x1b[";
    *line += layer;
    *line +=
        ";2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b) + "m";
}

// The picture as text rows, two pixel rows to a row.
std::string draw(const Picture &p, bool colour) {
    std::string text;
    const auto at = [&p](int32_t x, int32_t y) {
        return p.rgba.get() + (static_cast<std::size_t>(y) * p.width + x) * kChannels;
    };
    for (int32_t y = 0; y < p.height; y += 2) {
        const bool lower = y + 1 < p.height;
        std::string line;
        if (colour) {
            // Escapes only where a colour changes along the row.
            bool have_fg = false, have_bg = false;
            Rgb fg{}, bg{};
            for (int32_t x = 0; x < p.width; ++x) {
                const Rgb up = over_checker(at(x, y), x, y);
                if (!have_fg || !(up == fg)) append_colour(&line, "38", up);
                fg = up, have_fg = true;
                if (lower) {
                    const Rgb down = over_checker(at(x, y + 1), x, y + 1);
                    if (!have_bg || !(down == bg)) append_colour(&line, "48", down);
                    bg = down, have_bg = true;
                }
                line += kUpperHalfBlock;
            }
            line += kReset;
        } else {
            for (int32_t x = 0; x < p.width; ++x) {
                const uint8_t *up = at(x, y);
                const uint8_t *down = lower ? at(x, y + 1) : nullptr;
                const bool visible = up[3] != 0 || (down != nullptr && down[3] != 0);
                const uint32_t mean = (ink(up) + (down != nullptr ? ink(down) : 0) + 1) / 2;
                line += visible ? kInkRamp[1 + mean * (kInkSteps - 2) / 255] : kInkRamp[0];
            }
        }
        text += line + "\n";
    }
    return text;
}

// A heading and, when the picture could be drawn, the picture fitted to the
// terminal's columns.
void show_picture(std::string heading, Picture picture, int rendered, int status, int32_t columns,
                  bool colour, std::string *text) {
    if (status == ICON_OK) status = rendered;
    // A picture cut short still shows what the file holds (the rest
    // transparent); anything else leaves nothing to show.
    const bool drawable = rendered == ICON_OK || rendered == ICON_ERR_READ;
    if (drawable && picture.width > columns) {
        Picture fitted;
        fitted.width = columns;
        fitted.height = static_cast<int32_t>(
            (int64_t{picture.height} * columns + picture.width / 2) / picture.width);
        if (fitted.height < 1) fitted.height = 1;
        fitted.rgba.reset(static_cast<uint8_t *>(
            std::malloc(static_cast<std::size_t>(fitted.width) * fitted.height * kChannels)));
        const int resized =
            fitted.rgba ? icon_picture_resize(picture.rgba.get(), picture.width, picture.height,
                                              fitted.rgba.get(), fitted.width, fitted.height)
                        : ICON_ERR_MEMORY;
        if (resized != ICON_OK) {
            *text += heading + ": " + icon_status_text(resized) + "\n";
            return;
        }
        heading +=
            ", shown at " + std::to_string(fitted.width) + "x" + std::to_string(fitted.height);
        picture = std::move(fitted);
    }
    if (status != ICON_OK) heading += ": " + picture_status_text(status);
    *text += heading + "\n";
    if (drawable) *text += draw(picture, colour);
}

// One image: its heading line and, where it has a picture, the picture.
void show_image(const IconImage *image, int index, int32_t columns, bool colour,
                std::string *text) {
    const IconSize size = icon_picture_size(image);
    std::string heading = std::to_string(index) + ": " + kind_name(icon_kind(image));
    Picture picture;
    int status = image->status;
    if (size.width < 1 || size.height < 1) {
        if (status == ICON_OK) status = ICON_ERR_FORMAT;
        *text += heading + ": " + picture_status_text(status) + "\n";
        return;
    }
    heading += " " + std::to_string(size.width) + "x" + std::to_string(size.height) + ", " +
               std::to_string(icon_picture_bits(image)) +
               (icon_picture_bits(image) == 1 ? " bit" : " bits");
    const int rendered = render(image, &picture);
    show_picture(heading, std::move(picture), rendered, status, columns, colour, text);
}

// An Apple icon file: each chunk's heading, and the picture of each chunk
// that holds one of its own. 0, or 1 having said why.
int show_apple_icon(const std::string &file, const AppleIcon &icon, long only, int32_t columns,
                    bool colour) {
    if (!holds_index(file, icon.icns.count, only)) return 1;
    std::string text = printable(file) + "\n";
    for (uint32_t k = 0; k < icon.icns.count; ++k) {
        if (only >= 0 && static_cast<long>(k) != only) continue;
        const IconIcnsChunk &c = icon.icns.chunks[k];
        const std::string heading = std::to_string(k) + ": " + chunk_heading(c);
        if (!chunk_is_picture(c)) {
            text += heading +
                    (c.status != ICON_OK ? std::string(": ") + icon_status_text(c.status)
                                         : std::string()) +
                    "\n";
            continue;
        }
        Picture picture;
        const int rendered = render_chunk(icon.icns, k, &picture);
        show_picture(heading, std::move(picture), rendered, c.status, columns, colour, &text);
    }
    std::fputs(text.c_str(), stdout);
    return say_apple_damage(file, icon);
}

// Plays an animated cursor: each step draws its frame's largest image (or
// image `only`) under the frame's name, FILE:F. 0, or 1 having said why.
int play_animation_file(const std::string &file, long only, int32_t columns, bool colour) {
    std::vector<uint8_t> bytes;
    Animation animation;
    if (!read_whole(file, &bytes) || !load_animation(file, bytes, &animation)) return 1;
    const IconAnimation &a = animation.a;
    std::vector<std::string> frames(a.frame_count);
    for (uint32_t f = 0; f < a.frame_count; ++f) {
        std::vector<const IconImage *> images;
        const IconDocument *doc = a.frames[f].document;
        for (const IconImage *i = doc->head.next; i != &doc->head; i = i->next) images.push_back(i);
        const std::string label = file + ":" + std::to_string(f);
        std::string &text = frames[f];
        text = printable(label);
        if (a.frames[f].status != ICON_OK)
            text += std::string(": ") + icon_status_text(a.frames[f].status);
        text += "\n";
        if (a.frames[f].status == ICON_OK && !holds_index(label, images.size(), only)) return 1;
        std::size_t largest = 0;
        for (std::size_t k = 0; k < images.size(); ++k) {
            const IconSize s = icon_picture_size(images[k]), l = icon_picture_size(images[largest]);
            if (int64_t{s.width} * s.height > int64_t{l.width} * l.height) largest = k;
        }
        const std::size_t shown = only < 0 ? largest : static_cast<std::size_t>(only);
        if (shown < images.size())
            show_image(images[shown], static_cast<int>(shown), columns, colour, &text);
    }
    return play_animation(frames, a);
}

// A picture of an Xcursor image.
Picture xcursor_picture(const xcursor::Image &x) {
    Picture picture;
    picture.width = x.width;
    picture.height = x.height;
    picture.rgba.reset(static_cast<uint8_t *>(std::malloc(x.rgba.size())));
    if (picture.rgba) std::copy(x.rgba.begin(), x.rgba.end(), picture.rgba.get());
    return picture;
}

std::string xcursor_heading(const xcursor::Image &x, std::size_t index) {
    return std::to_string(index) + ": xcursor " + std::to_string(x.width) + "x" +
           std::to_string(x.height) + ", size " + std::to_string(x.nominal) + ", hotspot " +
           std::to_string(x.xhot) + "," + std::to_string(x.yhot) + ", " +
           std::to_string(x.delay_ms) + " ms";
}

// An Xcursor file's images (or image `only`), each under its heading.
int show_xcursor(const Member &member, long only, int32_t columns, bool colour) {
    const std::vector<xcursor::Image> &images = *member.xcursor;
    if (!holds_index(member.label, images.size(), only)) return 1;
    std::string text = printable(member.label) + "\n";
    for (std::size_t k = 0; k < images.size(); ++k) {
        if (only >= 0 && static_cast<long>(k) != only) continue;
        Picture picture = xcursor_picture(images[k]);
        const int rendered = picture.rgba ? ICON_OK : ICON_ERR_MEMORY;
        show_picture(xcursor_heading(images[k], k), std::move(picture), rendered, ICON_OK, columns,
                     colour, &text);
    }
    std::fputs(text.c_str(), stdout);
    return 0;
}

// Plays an Xcursor file as an animated cursor plays: the steps of its
// largest nominal size, each for its delay (to the nearest jiffy). A file of
// one image per size is drawn once instead. 0, or 1 having said why.
int play_xcursor_file(const std::string &file, int32_t columns, bool colour) {
    const MemberFile found = read_members(file);
    if (found.status != ICON_OK || found.members.size() != 1) return 1;
    const Member &member = found.members[0];
    if (member.status != ICON_OK || !member.xcursor) {
        say_member_failed(member);
        return 1;
    }
    const std::vector<const xcursor::Image *> steps = xcursor_largest_steps(*member.xcursor);
    if (steps.size() < 2) {
        const int shown = show_xcursor(member, -1, columns, colour);
        return flush_output() | shown;
    }
    std::vector<std::string> frames;
    std::vector<IconAniStep> ani_steps;
    for (std::size_t s = 0; s < steps.size(); ++s) {
        std::string text = printable(file) + "\n";
        const std::size_t index = static_cast<std::size_t>(steps[s] - member.xcursor->data());
        show_picture(xcursor_heading(*steps[s], index), xcursor_picture(*steps[s]), ICON_OK,
                     ICON_OK, columns, colour, &text);
        frames.push_back(std::move(text));
        ani_steps.push_back(
            IconAniStep{static_cast<uint32_t>(s), xcursor::ms_to_jiffies(steps[s]->delay_ms)});
    }
    // Only the steps are read by the player.
    IconAnimation animation{};
    animation.steps = ani_steps.data();
    animation.step_count = static_cast<uint32_t>(ani_steps.size());
    return play_animation(frames, animation);
}

}  // namespace

int run_show(const std::vector<std::string> &args) {
    long only = -1;
    std::string colour_choice = "auto";
    bool frames = false;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size();) {
        std::string value, error;
        if (args[i] == "--frames") {
            frames = true;
            ++i;
            continue;
        }
        if (take_option(args, &i, "--index", "-i", &value, &error)) {
            if (!error.empty()) return usage_error("show: " + error);
            if (!parse_index(value, &only, &error)) return usage_error("show: " + error);
            continue;
        }
        if (take_option(args, &i, "--color", nullptr, &value, &error)) {
            if (!error.empty()) return usage_error("show: " + error);
            if (value != "always" && value != "never" && value != "auto")
                return usage_error("show: --color takes always, never or auto, not '" + value +
                                   "'");
            colour_choice = value;
            continue;
        }
        if (!take_operand(args, &i, "show", &files)) return 1;
    }
    if (files.empty()) return usage_error("show: no FILE given");

    const int32_t columns = terminal_columns();
    // Colour escapes go to a terminal only (a pipe or a file gets plain
    // characters), and not when NO_COLOR asks for none; --color=always and
    // never decide alone.
    const bool colour = colour_choice == "always" ||
                        (colour_choice == "auto" && ::isatty(STDOUT_FILENO) == 1 && !no_color());
    int result = 0;
    // An animation plays where someone watches: on a terminal. Otherwise
    // (and with --frames) its frames are drawn once, as the members FILE:F.
    const bool play = !frames && ::isatty(STDOUT_FILENO) == 1;
    for (const std::string &file : files) {
        if (play && is_animation_file(file)) {
            result |= play_animation_file(file, only, columns, colour);
            continue;
        }
        if (play && only < 0 && read_head(file) == CursorKind::Xcursor) {
            result |= play_xcursor_file(file, columns, colour);
            continue;
        }
        result |= for_each_member(file, [&](const Member &member) {
            if (member.apple)
                return show_apple_icon(member.label, *member.apple, only, columns, colour);
            if (member.xcursor) return show_xcursor(member, only, columns, colour);
            const std::vector<IconImage *> images = member.document->images();
            if (!holds_index(member.label, images.size(), only)) return 1;
            std::string text = printable(member.label) + "\n";
            for (std::size_t index = 0; index < images.size(); ++index)
                if (only < 0 || static_cast<long>(index) == only)
                    show_image(images[index], static_cast<int>(index), columns, colour, &text);
            std::fputs(text.c_str(), stdout);
            return 0;
        });
    }
    return flush_output() | result;
}

}  // namespace iconconv
