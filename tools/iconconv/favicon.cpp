// iconconv favicon [--background COLOUR] [--name NAME] -o DIR PICTURE: the
// icons a web site links to, from one picture (an SVG drawn at each size):
//   favicon.ico           16, 32 and 48 pixels (the browsers' tab and list sizes)
//   favicon.svg           the picture itself, when it is an SVG document
//   apple-touch-icon.png  180 pixels, opaque on the background (the home
//                         screen of iOS shows no transparency: it turns black)
//   icon-192.png,         the sizes a web app manifest names for an install
//   icon-512.png          and its splash screen
//   icon-mask-512.png     maskable: the picture scaled into the central 80 %
//                         of a square of the background (the safe zone a
//                         launcher's mask never cuts is the circle of that
//                         diameter, so a round logo stays whole)
//   site.webmanifest      the manifest naming the last three
// then prints the HTML <link> lines for them. Each file is replaced whole
// or not at all.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "iconconv.hpp"

namespace iconconv {

namespace {

constexpr int32_t kIcoSides[] = {16, 32, 48};
constexpr int32_t kTouchSide = 180;
constexpr int32_t kAppSides[] = {192, 512};
constexpr int32_t kMaskSide = 512;
// The picture's side on the maskable icon: 80 % of it, and its margin.
constexpr int32_t kMaskPicture = (kMaskSide * 8 + 5) / 10;
constexpr int32_t kMaskMargin = (kMaskSide - kMaskPicture) / 2;

struct Rgb {
    uint8_t r, g, b;
};

// #RGB, #RRGGBB, white or black.
bool parse_colour(const std::string &text, Rgb *colour) {
    if (text == "white") return *colour = {255, 255, 255}, true;
    if (text == "black") return *colour = {0, 0, 0}, true;
    if ((text.size() != 4 && text.size() != 7) || text[0] != '#' ||
        text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
        return false;
    auto hex = [](char c) {
        return static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    };
    uint8_t parts[3];
    for (int k = 0; k < 3; ++k)
        parts[k] = text.size() == 4
                       ? static_cast<uint8_t>(hex(text[1 + k]) * 17)
                       : static_cast<uint8_t>(hex(text[1 + 2 * k]) * 16 + hex(text[2 + 2 * k]));
    *colour = {parts[0], parts[1], parts[2]};
    return true;
}

std::string colour_text(Rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

// The picture "over" the background at (x0, y0) of an opaque square.
void paint_over(const Picture &picture, Rgb background, int32_t x0, int32_t y0, Picture *square) {
    const uint8_t bg[3] = {background.r, background.g, background.b};
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint8_t *src =
                picture.rgba.get() + (static_cast<std::size_t>(y) * picture.width + x) * 4;
            uint8_t *dst = square->rgba.get() +
                           (static_cast<std::size_t>(y + y0) * square->width + x + x0) * 4;
            const unsigned a = src[3];
            for (int c = 0; c < 3; ++c)
                dst[c] = static_cast<uint8_t>((src[c] * a + bg[c] * (255 - a) + 127) / 255);
            dst[3] = 255;
        }
}

// A side x side square of the background colour.
bool fill_square(int32_t side, Rgb background, Picture *square) {
    const std::size_t n = static_cast<std::size_t>(side) * side;
    square->rgba.reset(static_cast<uint8_t *>(std::malloc(n * 4)));
    if (!square->rgba) return false;
    square->width = square->height = side;
    for (std::size_t k = 0; k < n; ++k) {
        uint8_t *px = square->rgba.get() + k * 4;
        px[0] = background.r, px[1] = background.g, px[2] = background.b, px[3] = 255;
    }
    return true;
}

// The text as a JSON string.
std::string json_string(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string stem(const std::string &path) {
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 ? name.substr(0, dot) : name;
}

// The files of one run, written one after the other; the first that cannot
// be written ends the run. A run that does not finish removes the files it
// made where there was none before, and the directory when it made it, so
// a failure leaves nothing behind (a file that was there is replaced whole
// or kept as it was).
class Outputs {
  public:
    Outputs() = default;
    Outputs(const Outputs &) = delete;
    Outputs &operator=(const Outputs &) = delete;
    ~Outputs() {
        if (finished_) return;
        for (const std::string &file : made_) ::unlink(file.c_str());
        if (!made_dir_.empty()) ::rmdir(made_dir_.c_str());
    }

    // Makes the directory when it is not there: 0, or 1 having said why.
    int make_directory(const std::string &dir) {
        if (::mkdir(dir.c_str(), 0777) == 0) {
            made_dir_ = dir;
            return 0;
        }
        struct stat st {};
        if (errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
        if (errno == EEXIST) errno = ENOTDIR;
        return write_failed(dir, ICON_ERR_OPEN);
    }

    int png(const std::string &path, const Picture &p) {
        const bool fresh = is_new(path);
        errno = 0;
        const int saved = icon_png_write_file(path.c_str(), p.rgba.get(), p.width, p.height);
        return done(path, fresh, saved);
    }

    int bytes(const std::string &path, const std::string &bytes) {
        const bool fresh = is_new(path);
        errno = 0;
        const int saved =
            icon_png_write_stream(path.c_str(), reinterpret_cast<const uint8_t *>(bytes.data()),
                                  static_cast<uint32_t>(bytes.size()));
        return done(path, fresh, saved);
    }

    int icon(Document *document, const std::string &path) {
        const bool fresh = is_new(path);
        const int saved = save(document, path);  // says why itself
        if (saved == 0 && fresh) made_.push_back(path);
        return saved;
    }

    void finish() { finished_ = true; }

  private:
    static bool is_new(const std::string &path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) != 0;
    }

    int done(const std::string &path, bool fresh, int saved) {
        if (saved != ICON_OK) return write_failed(path, saved);
        if (fresh) made_.push_back(path);
        return 0;
    }

    std::vector<std::string> made_;
    std::string made_dir_;
    bool finished_ = false;
};

}  // namespace

int run_favicon(const std::vector<std::string> &args) {
    std::string dir, name;
    bool have_name = false;
    Rgb background{255, 255, 255};
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i < args.size();) {
        std::string value, error;
        if (take_option(args, &i, "--output", "-o", &value, &error)) {
            if (!error.empty()) return usage_error("favicon: " + error);
            if (value.empty()) return usage_error("favicon: -o needs a directory");
            dir = value;
            continue;
        }
        if (take_option(args, &i, "--background", nullptr, &value, &error)) {
            if (!error.empty()) return usage_error("favicon: " + error);
            if (!parse_colour(value, &background))
                return usage_error(
                    "favicon: --background takes #RGB, #RRGGBB, white or black, "
                    "not '" +
                    value + "'");
            continue;
        }
        if (take_option(args, &i, "--name", nullptr, &value, &error)) {
            if (!error.empty()) return usage_error("favicon: " + error);
            name = value;
            have_name = true;
            continue;
        }
        if (!take_operand(args, &i, "favicon", &inputs)) return 1;
    }
    if (dir.empty()) return usage_error("favicon: no output directory given (-o DIR)");
    if (inputs.size() != 1) return usage_error("favicon: takes one PICTURE (.png or .svg)");
    const std::string &input = inputs[0];
    if (!have_name) name = stem(input);

    Picture source;
    std::string reason;
    if (read_picture(input, &source, &reason) != ICON_OK) {
        complain(input, reason);
        return 1;
    }
    Outputs outputs;
    if (outputs.make_directory(dir) != 0) return 1;
    if (dir.back() != '/') dir += '/';
    auto at = [&](int32_t side, Picture *out) {
        const int drawn = draw_picture(source, side, out);
        if (drawn != ICON_OK) complain(input, icon_status_text(drawn));
        return drawn == ICON_OK;
    };

    // favicon.ico: each size in the least depth that holds it exactly.
    Document document(kResTypeIcon);
    IconImage *last = &document.doc.head;
    for (int32_t side : kIcoSides) {
        Picture p;
        if (!at(side, &p)) return 1;
        IconImage *image = image_from_picture(p, choose_depth(p.rgba.get(), side, side));
        if (image == nullptr || !icon_insert_after(image, last)) {
            icon_free(image);
            complain(dir + "favicon.ico", icon_status_text(ICON_ERR_MEMORY));
            return 1;
        }
        last = image;
    }
    if (outputs.icon(&document, dir + "favicon.ico") != 0) return 1;
    if (!source.svg.empty() &&
        outputs.bytes(dir + "favicon.svg", std::string(source.svg.begin(), source.svg.end())) != 0)
        return 1;

    Picture touch, picture;
    if (!at(kTouchSide, &picture) || !fill_square(kTouchSide, background, &touch)) return 1;
    paint_over(picture, background, 0, 0, &touch);
    if (outputs.png(dir + "apple-touch-icon.png", touch) != 0) return 1;
    for (int32_t side : kAppSides) {
        Picture p;
        if (!at(side, &p)) return 1;
        if (outputs.png(dir + "icon-" + std::to_string(side) + ".png", p) != 0) return 1;
    }
    Picture mask, inner;
    if (!at(kMaskPicture, &inner) || !fill_square(kMaskSide, background, &mask)) return 1;
    paint_over(inner, background, kMaskMargin, kMaskMargin, &mask);
    if (outputs.png(dir + "icon-mask-512.png", mask) != 0) return 1;

    const std::string manifest =
        "{\n  \"name\": " + json_string(name) + ",\n  \"icons\": [\n" +
        "    {\"src\": \"icon-192.png\", \"sizes\": \"192x192\", \"type\": \"image/png\", "
        "\"purpose\": \"any\"},\n" +
        "    {\"src\": \"icon-512.png\", \"sizes\": \"512x512\", \"type\": \"image/png\", "
        "\"purpose\": \"any\"},\n" +
        "    {\"src\": \"icon-mask-512.png\", \"sizes\": \"512x512\", \"type\": \"image/png\", "
        "\"purpose\": \"maskable\"}\n  ],\n  \"background_color\": \"" +
        colour_text(background) + "\"\n}\n";
    if (outputs.bytes(dir + "site.webmanifest", manifest) != 0) return 1;
    outputs.finish();

    std::printf("<link rel=\"icon\" href=\"/favicon.ico\" sizes=\"16x16 32x32 48x48\">\n");
    if (!source.svg.empty())
        std::printf("<link rel=\"icon\" href=\"/favicon.svg\" type=\"image/svg+xml\">\n");
    std::printf("<link rel=\"apple-touch-icon\" href=\"/apple-touch-icon.png\">\n");
    std::printf("<link rel=\"manifest\" href=\"/site.webmanifest\">\n");
    return flush_output();
}

}  // namespace iconconv
