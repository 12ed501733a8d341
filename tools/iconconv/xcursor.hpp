// Xcursor files, the cursor format of X11 and Wayland desktops.
//
// Little-endian throughout: a 16-byte header ("Xcur", its size 16, the
// version 1.0, the number of table entries), a table of contents of 12-byte
// entries (chunk type, subtype, absolute position), and chunks. An image
// chunk (type 0xfffd0002, subtype its nominal size) has a 36-byte header
// (its size, type, nominal size, version 1, width, height, hotspot x and y,
// delay in milliseconds) and width x height pixels, each a 32-bit ARGB
// number with the colour premultiplied by alpha, rows top first. The images
// of one nominal size, in table order, are the steps of the animation at
// that size; a still cursor has one image per size. Other chunks (comments)
// are skipped.
#ifndef ICONLIB_TOOLS_ICONCONV_XCURSOR_HPP
#define ICONLIB_TOOLS_ICONCONV_XCURSOR_HPP

#include <cstdint>
#include <string>
#include <vector>

namespace iconconv::xcursor {

// Whether the bytes start as an Xcursor file does.
bool sniff(const uint8_t *data, std::size_t size);

// One image: straight (not premultiplied) R, G, B, A bytes, rows top first.
struct Image {
    uint32_t nominal = 0;
    int32_t width = 0, height = 0;
    uint32_t xhot = 0, yhot = 0;
    uint32_t delay_ms = 0;
    std::vector<uint8_t> rgba;
};

// The largest image side this reader takes: the most an icon or cursor
// image can hold, so every image read can become one.
inline constexpr int32_t kMaxSide = 256;
// The most table entries a file may have: as many as libXcursor reads.
inline constexpr uint32_t kMaxEntries = 0x10000;

// Reads an Xcursor file: its image chunks in table order. Every number is
// checked against the bytes first: the table must lie inside the file, every
// image chunk must lie whole inside the file with a header that agrees with
// its table entry, and no two chunks may overlap (so the images never hold
// more pixels than the file has bytes for). ICON_OK; ICON_ERR_READ when the
// bytes end inside the header, the table or a chunk; ICON_ERR_FORMAT for any
// other damage, an image side of 0 or past kMaxSide, a hotspot past its
// image's sides (as libXcursor refuses it), or a file with no image; ICON_ERR_MEMORY.
// A reader that leaves out what it cannot use may take larger images with
// max_side (up to kMaxThemeSide, the most libXcursor takes).
int read(const uint8_t *data, std::size_t size, std::vector<Image> *images,
         int32_t max_side = kMaxSide);
inline constexpr int32_t kMaxThemeSide = 0x7FFF;

// The file holding images in the order given (their pixels premultiplied
// here). ICON_ERR_FORMAT when there are none or more than kMaxEntries.
int write(const std::vector<Image> &images, std::vector<uint8_t> *file);

// Jiffies (1/60 s) and milliseconds: ms = jiffies * 1000 / 60 rounded, and
// back to the nearest jiffy.
uint32_t jiffies_to_ms(uint32_t jiffies);
uint32_t ms_to_jiffies(uint32_t ms);

}  // namespace iconconv::xcursor

#endif
