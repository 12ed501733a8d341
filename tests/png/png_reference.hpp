// Reference decodings of PNG files by Pillow and ImageMagick, and comparing
// a picture of ours with them where the two agree.
#ifndef ICONLIB_TESTS_PNG_PNG_REFERENCE_HPP
#define ICONLIB_TESTS_PNG_PNG_REFERENCE_HPP

#include <cstdint>
#include <string>
#include <vector>

namespace png_reference {

enum class Decoder { Pillow, ImageMagick };

bool available(Decoder decoder);

// The file's picture as 8-bit RGBA rows (Pillow: convert("RGBA"), transparency
// applied; ImageMagick: -depth 8 rgba:-), or false with *error set.
bool decode_file(Decoder decoder, const std::string &path, int width, int height,
                 std::vector<uint8_t> *rgba, std::string *error);

struct Agreement {
    long compared = 0;             // pixels where both references agree
    long disagreed = 0;            // pixels where they do not (not compared)
    std::string first_difference;  // "" when ours matches every compared pixel
};

// Compares ours with both references, pixel by pixel, only where the
// references agree. With any_transparent, every pixel of alpha 0 counts as
// the same whatever its colour (an icon's masked pixel has none).
Agreement compare(const std::vector<uint8_t> &ours, const std::vector<uint8_t> &pillow,
                  const std::vector<uint8_t> &magick, int width, bool any_transparent);

// The word quoted for /bin/sh.
std::string quote(const std::string &word);

// Runs a /bin/sh command line, standard output into *out; its exit status.
int run(const std::string &command, std::string *out);

}  // namespace png_reference

#endif
