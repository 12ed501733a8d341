// iconconv favicon [--background COLOUR] [--name NAME] [--short-name NAME]
// [--theme-color COLOUR] [--display MODE] [--start-url URL] [--base PATH]
// -o DIR PICTURE: the icons a web site links to, from one picture (an SVG
// drawn at each size):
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
//   site.webmanifest      the web app manifest: the names, the last three
//                         icons, the start URL, the display mode and the
//                         background and theme colours
// then prints the HTML <link> lines for them (and a theme-color <meta>),
// each href under --base, the path the site serves DIR at. Each file is
// replaced whole or not at all.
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

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF): a JSON text must be.
bool is_utf8(const std::string &text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t n = 0;
        uint32_t cp = 0, least = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1Fu, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0Fu, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07u, least = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i <= n) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3Fu);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

// The text as the value of an HTML attribute in double quotes.
std::string html_attribute(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A URL as the manifest and the HTML take it: not empty, well-formed UTF-8,
// no white space or control characters (which a URL parser strips or
// refuses), and either relative or of http or https (a manifest's start URL
// must be of the site's own origin; another scheme never is).
bool is_site_url(const std::string &text) {
    if (text.empty() || !is_utf8(text)) return false;
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F) return false;
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || text.find_first_of("/?#") < colon) return true;
    std::string scheme = text.substr(0, colon);
    for (char &c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
    return scheme == "http" || scheme == "https";
}

// The display modes of a web app manifest.
constexpr const char *kDisplayModes[] = {"fullscreen", "standalone", "minimal-ui", "browser"};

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
    std::string dir, name, short_name, start_url, display = "standalone", base = "/";
    bool have_name = false, have_theme = false;
    Rgb background{255, 255, 255}, theme{0, 0, 0};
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
            if (value.empty() || !is_utf8(value))
                return usage_error("favicon: --name takes a name in UTF-8, not '" + value + "'");
            name = value;
            have_name = true;
            continue;
        }
        if (take_option(args, &i, "--short-name", nullptr, &value, &error)) {
            if (!error.empty()) return usage_error("favicon: " + error);
            if (value.empty() || !is_utf8(value))
                return usage_error("favicon: --short-name takes a name in UTF-8, not '" + value +
                                   "'");
            short_name = value;
            continue;
        }
        if (take_option(args, &i, "--theme-color", nullptr, &value, &error)) {
            if (!error.empty()) return usage_error("favicon: " + error);
            if (!parse_colour(value, &theme))
                return usage_error(
                    "favicon: --theme-color takes #RGB, #RRGGBB, white or black, not '" + value +
                    "'");
            have_theme = true;
            continue;
        }
        if (take_option(args, &i, "--display", nullptr, &value, &error)) {
            if (!error.empty()) return usage_error("favicon: " + error);
            bool known = false;
            for (const char *mode : kDisplayModes) known = known || value == mode;
            if (!known)
                return usage_error(
                    "favicon: --display takes fullscreen, standalone, minimal-ui or browser, "
                    "not '" +
                    value + "'");
            display = value;
            continue;
        }
        if (take_option(args, &i, "--start-url", nullptr, &value, &error)) {
            if (!error.empty()) return usage_error("favicon: " + error);
            if (!is_site_url(value))
                return usage_error(
                    "favicon: --start-url takes a path or an http(s) URL without spaces, not '" +
                    value + "'");
            start_url = value;
            continue;
        }
        if (take_option(args, &i, "--base", nullptr, &value, &error)) {
            if (!error.empty()) return usage_error("favicon: " + error);
            if (!is_site_url(value))
                return usage_error(
                    "favicon: --base takes a path or an http(s) URL without spaces, not '" + value +
                    "'");
            base = value.back() == '/' ? value : value + "/";
            continue;
        }
        if (!take_operand(args, &i, "favicon", &inputs)) return 1;
    }
    if (dir.empty()) return usage_error("favicon: no output directory given (-o DIR)");
    if (inputs.size() != 1) return usage_error("favicon: takes one PICTURE (.png or .svg)");
    const std::string &input = inputs[0];
    if (!have_name) name = stem(input);
    if (!is_utf8(name))
        return usage_error("favicon: the picture's name is no UTF-8 text; give --name NAME");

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

    // The manifest's icon sources are relative to the manifest itself, so
    // they hold wherever the site serves the directory.
    std::string manifest = "{\n  \"name\": " + json_string(name) + ",\n";
    if (!short_name.empty()) manifest += "  \"short_name\": " + json_string(short_name) + ",\n";
    manifest +=
        "  \"icons\": [\n"
        "    {\"src\": \"icon-192.png\", \"sizes\": \"192x192\", \"type\": \"image/png\", "
        "\"purpose\": \"any\"},\n"
        "    {\"src\": \"icon-512.png\", \"sizes\": \"512x512\", \"type\": \"image/png\", "
        "\"purpose\": \"any\"},\n"
        "    {\"src\": \"icon-mask-512.png\", \"sizes\": \"512x512\", \"type\": \"image/png\", "
        "\"purpose\": \"maskable\"}\n  ],\n";
    if (!start_url.empty()) manifest += "  \"start_url\": " + json_string(start_url) + ",\n";
    manifest += "  \"display\": " + json_string(display) + ",\n";
    if (have_theme) manifest += "  \"theme_color\": \"" + colour_text(theme) + "\",\n";
    manifest += "  \"background_color\": \"" + colour_text(background) + "\"\n}\n";
    if (outputs.bytes(dir + "site.webmanifest", manifest) != 0) return 1;
    outputs.finish();

    const std::string href = html_attribute(base);
    std::printf("<link rel=\"icon\" href=\"%sfavicon.ico\" sizes=\"16x16 32x32 48x48\">\n",
                href.c_str());
    if (!source.svg.empty())
        std::printf("<link rel=\"icon\" href=\"%sfavicon.svg\" type=\"image/svg+xml\">\n",
                    href.c_str());
    std::printf("<link rel=\"apple-touch-icon\" href=\"%sapple-touch-icon.png\">\n", href.c_str());
    std::printf("<link rel=\"manifest\" href=\"%ssite.webmanifest\">\n", href.c_str());
    if (have_theme)
        std::printf("<meta name=\"theme-color\" content=\"%s\">\n", colour_text(theme).c_str());
    return flush_output();
}

}  // namespace iconconv
