// Running other ICO tools beside iconlib, and comparing what they decode.
//
// Every peer decodes to PAM (P7, maxval 255): a stream of images back to back,
// one per directory entry, in directory order. A Picture is one such image as
// RGBA rows, y = 0 the top row. Peer processes run through /bin/sh with every
// path quoted, their output into files of a private temporary directory.
#ifndef ICONLIB_TESTS_PEERS_PEER_SUPPORT_HPP
#define ICONLIB_TESTS_PEERS_PEER_SUPPORT_HPP

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "iconlib.h"
#include "scratch_dir.hpp"

namespace peers {

struct Rgba {
    uint8_t r, g, b, a;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<Rgba> pixels;  // row-major, width x height
    Rgba at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A PAM stream (depth 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA; maxval 255) as
// pictures; false with *error set when it is not one.
bool parse_pam_stream(const std::string &bytes, std::vector<Picture> *pictures, std::string *error);

// What an image shows: an opaque pixel v is palette[v] with alpha 255, a masked
// pixel (v < 0) is palette[~v] with alpha 0.
Picture picture_of(const IconImage &image);

// The images of a document's list, in list order.
std::vector<const IconImage *> images_of(const IconDocument &document);

// "" when actual shows expected; else where and how they first differ.
// Where expected is transparent only the transparency is compared (what
// colour a decoder leaves under the mask is its own affair). With
// check_alpha false only the colours are compared.
std::string compare(const Picture &expected, const Picture &actual, bool check_alpha = true);

using test_support::read_file;

// The word quoted for /bin/sh.
std::string quote(const std::string &word);

// A private directory under $TMPDIR (or /tmp), removed with its contents.
struct TempDir : test_support::ScratchDir {
    TempDir() : ScratchDir("iconlib-peers") {}
};

struct RunResult {
    int exit_status = -1;  // -1 when the process did not end normally
    std::string out, err;
};

// Runs command (a /bin/sh command line) with no input, its standard output
// and error kept in files of dir.
RunResult run(const std::string &command, const TempDir &dir);

// The peers. Each names the programs it needs; available() tells whether they
// are installed (Pillow: /usr/bin/python3 can import PIL.IcoImagePlugin).
enum class Peer { ImageMagick, Icotool, Netpbm, Pillow };
const char *peer_name(Peer peer);
inline void PrintTo(Peer peer, std::ostream *os) {
    *os << peer_name(peer);
}
bool available(Peer peer);

// The peer's decoding of an ICO or CUR file (res_type 1 or 2) of count images.
// Pillow gives one image for a cursor (its cursor reader takes one).
bool decode(Peer peer, const std::string &path, int res_type, int count, const TempDir &dir,
            std::vector<Picture> *pictures, std::string *error);

// icotool -l: one line per image; fields such as "--width=16" read by name
// (-1 when missing).
struct ListedImage {
    int width = -1, height = -1, bit_depth = -1, hotspot_x = -1, hotspot_y = -1;
    bool cursor = false;
};
bool icotool_list(const std::string &path, const TempDir &dir, std::vector<ListedImage> *images,
                  std::string *error);

// Path of the peer helper script in the fixture directory.
std::string peer_tool();

}  // namespace peers

#endif
