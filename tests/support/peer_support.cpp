/*
 * Decodes icon files with outside programs and brings their output and iconlib's own images into
 * one form, Picture, so that a test can hold one against the other. decode() builds a shell
 * command for the chosen peer, run() executes it and collects status and text, and
 * parse_pam_stream() turns the output into pictures. For a document, images_of() and picture_of()
 * give the counterpart, and compare() judges a pair. Ask available() before decode(), which does
 * not check that the programs exist.
 */
#include "peer_support.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace peers {

namespace {

// The next line of a PAM header, skipping empty and comment lines.
bool next_line(const std::string &bytes, size_t *pos, std::string *line) {
    while (*pos < bytes.size()) {
        size_t end = bytes.find('\n', *pos);
        // A tail without a newline is no line: the call fails and leaves pos at the start of that
        // tail.
        if (end == std::string::npos) return false;
        *line = bytes.substr(*pos, end - *pos);
        *pos = end + 1;
        if (!line->empty() && (*line)[0] != '#') return true;
    }
    return false;
}

}  // namespace

// Walks the stream with one cursor, pos: magic line, header lines up to ENDHDR, raw pixel bytes,
// then the next image. Empty input gives true with no pictures, so a caller has to check how many
// came back. On failure the pictures parsed before the bad one stay in the vector.
bool parse_pam_stream(const std::string &bytes, std::vector<Picture> *pictures,
                      std::string *error) {
    pictures->clear();
    size_t pos = 0;
    while (pos < bytes.size()) {
        std::string line;
        if (!next_line(bytes, &pos, &line) || line != "P7") {
            *error = "not a PAM image at byte " + std::to_string(pos);
            return false;
        }
        // -1 stands for a field not seen; the check after the loop refuses it, so none of the four
        // may be missing.
        long width = -1, height = -1, depth = -1, maxval = -1;
        for (;;) {
            if (!next_line(bytes, &pos, &line)) {
                *error = "PAM header without ENDHDR";
                return false;
            }
            if (line == "ENDHDR") break;
            std::istringstream fields(line);
            std::string key;
            long value = -1;
            fields >> key >> value;
            if (key == "WIDTH") width = value;
            if (key == "HEIGHT") height = value;
            if (key == "DEPTH") depth = value;
            if (key == "MAXVAL") maxval = value;
        }
        if (width < 0 || height < 0 || width > 4096 || height > 4096 || depth < 1 || depth > 4 ||
            maxval != 255) {
            *error = "unsupported PAM header: " + std::to_string(width) + " x " +
                     std::to_string(height) + " depth " + std::to_string(depth) + " maxval " +
                     std::to_string(maxval);
            return false;
        }
        // The limits above keep the product at 4096 * 4096 * 4 = 67108864 or less, which fits even
        // a 32-bit long.
        size_t size = static_cast<size_t>(width * height * depth);
        if (bytes.size() - pos < size) {
            *error = "PAM image cut short";
            return false;
        }
        Picture picture;
        picture.width = static_cast<int>(width);
        picture.height = static_cast<int>(height);
        const auto *p = reinterpret_cast<const uint8_t *>(bytes.data() + pos);
        for (long i = 0; i < width * height; ++i, p += depth) {
            Rgba px{};
            // Grey is spread over the three colours and a missing alpha becomes 255: depth 2 with
            // bytes 80 40 gives 808080/40, depth 3 with 10 20 30 gives 102030/ff.
            if (depth <= 2) {
                px = {p[0], p[0], p[0], depth == 2 ? p[1] : uint8_t{255}};
            } else {
                px = {p[0], p[1], p[2], depth == 4 ? p[3] : uint8_t{255}};
            }
            picture.pixels.push_back(px);
        }
        // Pixel data is stepped over by its length, not searched for lines, since its bytes may be
        // newlines or '#'.
        pos += size;
        pictures->push_back(std::move(picture));
    }
    return true;
}

Picture picture_of(const IconImage &image) {
    Picture picture;
    picture.width = image.pixel.width;
    picture.height = image.pixel.height;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // cols is indexed column first while pixels is filled row by row, so y has to be the
            // outer loop. A masked pixel holds the complement of its index: -1 is entry 0 and -6
            // is entry 5, so entry 0 can be masked too.
            int32_t v = image.pixel.cols[x][y];
            int32_t index = v < 0 ? ~v : v;
            PaletteEntry c{};
            // An index past the palette comes out black; its alpha still follows the sign.
            if (index < image.palette.count) c = image.palette.entries[index];
            picture.pixels.push_back({c.red, c.green, c.blue, uint8_t(v < 0 ? 0 : 255)});
        }
    }
    return picture;
}

std::vector<const IconImage *> images_of(const IconDocument &document) {
    std::vector<const IconImage *> images;
    // The list is a ring through the document's own head, so reaching head again is the end. The
    // pointers are borrowed from the document.
    for (const IconImage *i = document.head.next; i && i != &document.head; i = i->next) {
        images.push_back(i);
    }
    return images;
}

std::string compare(const Picture &expected, const Picture &actual, bool check_alpha) {
    if (expected.width != actual.width || expected.height != actual.height) {
        return "size " + std::to_string(actual.width) + " x " + std::to_string(actual.height) +
               ", expected " + std::to_string(expected.width) + " x " +
               std::to_string(expected.height);
    }
    auto text = [](Rgba p) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%02x%02x%02x/%02x", p.r, p.g, p.b, p.a);
        return std::string(buffer);
    };
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            Rgba e = expected.at(x, y), a = actual.at(x, y);
            bool same_colour = e.r == a.r && e.g == a.g && e.b == a.b;
            // Equality is exact, with no tolerance. Expected 000000/00 accepts ffffff/00 but not
            // 000000/01; expected ff0000/80 needs the same four bytes.
            bool same =
                check_alpha ? (e.a == 0 ? a.a == 0 : e.a == a.a && same_colour) : same_colour;
            if (!same) {
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       text(a) + ", expected " + text(e);
            }
        }
    }
    return "";
}

std::string quote(const std::string &word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
            // added and a new one opened: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

RunResult run(const std::string &command, const TempDir &dir) {
    RunResult result;
    const std::string out = dir.file("run.out"), err = dir.file("run.err");
    // The parentheses make the redirections cover the whole command; without them, in a && b, they
    // would apply to b alone. The next run in the same dir overwrites both files, so they are read
    // back before returning.
    const std::string line =
        "( " + command + " ) <" + quote("/dev/null") + " >" + quote(out) + " 2>" + quote(err);
    int status = std::system(line.c_str());
    if (status != -1 && WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}

const char *peer_name(Peer peer) {
    switch (peer) {
        case Peer::ImageMagick:
            return "ImageMagick";
        case Peer::Icotool:
            return "icotool";
        case Peer::Netpbm:
            return "netpbm";
        case Peer::Pillow:
            return "Pillow";
    }
    return "?";
}

namespace {

bool executable(const char *path) {
    return access(path, X_OK) == 0;
}

bool pillow_importable() {
    // The static keeps the answer of the first call, so Python is started at most once per process
    // for this check.
    static const bool importable = [] {
        if (!executable("/usr/bin/python3")) return false;
        TempDir dir;
        return run("/usr/bin/python3 -c 'import PIL.IcoImagePlugin, PIL.CurImagePlugin'", dir)
                   .exit_status == 0;
    }();
    return importable;
}

}  // namespace

std::string peer_tool() {
    return std::string(ICONLIB_TEST_DATA_DIR) + "/peers/peer_tool.py";
}

bool available(Peer peer) {
    switch (peer) {
        case Peer::ImageMagick:
            return executable("/usr/bin/convert");
        case Peer::Icotool:
            return executable("/usr/bin/icotool") && executable("/usr/bin/pngtopam");
        case Peer::Netpbm:
            return executable("/usr/bin/winicontopam");
        case Peer::Pillow:
            return pillow_importable();
    }
    return false;
}

bool decode(Peer peer, const std::string &path, int res_type, int count, const TempDir &dir,
            std::vector<Picture> *pictures, std::string *error) {
    std::string command;
    // count matters to Icotool alone and res_type to ImageMagick alone; whether the number of
    // pictures fits count is left to the caller.
    switch (peer) {
        case Peer::ImageMagick:
            // The coder named outright: ImageMagick does not take a cursor by
            // its content alone.
            command = "/usr/bin/convert " + quote((res_type == 2 ? "cur:" : "ico:") + path) +
                      " -depth 8 pam:-";
            break;
        case Peer::Icotool: {
            // One image at a time, so that the order is the directory's.
            const std::string png = quote(dir.file("extracted.png"));
            // Each PNG replaces the last, and pngtopam writes it to standard output before the
            // next is extracted, so the PAM images join up in order; && stops at the first
            // failure.
            for (int i = 1; i <= count; ++i) {
                if (i > 1) command += " && ";
                command += "/usr/bin/icotool -x -i " + std::to_string(i) + " -o " + png + " " +
                           quote(path) + " && /usr/bin/pngtopam -alphapam " + png;
            }
            break;
        }
        case Peer::Netpbm:
            command = "/usr/bin/winicontopam -allimages " + quote(path);
            break;
        case Peer::Pillow:
            command = "/usr/bin/python3 " + quote(peer_tool()) + " pillow-decode " + quote(path);
            break;
    }
    RunResult result = run(command, dir);
    if (result.exit_status != 0) {
        *error = std::string(peer_name(peer)) + " failed (" + std::to_string(result.exit_status) +
                 "): " + result.err;
        return false;
    }
    if (!parse_pam_stream(result.out, pictures, error)) {
        *error = std::string(peer_name(peer)) + ": " + *error + "; stderr: " + result.err;
        return false;
    }
    return true;
}

bool icotool_list(const std::string &path, const TempDir &dir, std::vector<ListedImage> *images,
                  std::string *error) {
    RunResult result = run("/usr/bin/icotool -l " + quote(path), dir);
    if (result.exit_status != 0) {
        *error = "icotool -l failed: " + result.err;
        return false;
    }
    images->clear();
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        ListedImage image;
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            // --width=16 splits into --width and 16; a bare word such as --cursor is its own key,
            // with value -1.
            size_t eq = word.find('=');
            std::string key = word.substr(0, eq);
            int value = eq == std::string::npos ? -1 : std::atoi(word.c_str() + eq + 1);
            if (key == "--cursor") image.cursor = true;
            if (key == "--width") image.width = value;
            if (key == "--height") image.height = value;
            if (key == "--bit-depth") image.bit_depth = value;
            if (key == "--hotspot-x") image.hotspot_x = value;
            if (key == "--hotspot-y") image.hotspot_y = value;
        }
        images->push_back(image);
    }
    return true;
}

}  // namespace peers
