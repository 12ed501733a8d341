// iconconv: which images of a file list and extract work on.
//
// A selection is the options --width, --height, --bits, --colours, --kind,
// --icon, --cursor and --largest (and -i, the image index), all of them
// combinable: an image is chosen when it passes every one given. --largest
// then keeps, of the images of one member that pass the others, the one of
// the largest picture (width times height), the deepest among equals, the
// first in the file among those. A selection looks only at what list shows
// of an image, so list with a selection prints exactly the rows of what
// extract with it writes.
#ifndef ICONLIB_TOOLS_ICONCONV_SELECTION_HPP
#define ICONLIB_TOOLS_ICONCONV_SELECTION_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "iconconv.hpp"
#include "xcursor.hpp"

namespace iconconv {

// What a selection looks at in one image: list's columns, the palette's
// size, and whether the file is a cursor file.
struct ImageFacts {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;
    // The entries of the image's colour table: 2^bits for a palette image of
    // a file (biClrUsed where a kept bitmap of 8 bits or fewer gives it);
    // 0 for a picture without one.
    int32_t colours = 0;
    // list's KIND: "palette", "bitmap" or "png"; empty for what is none of
    // them (an .icns chunk of another coding).
    std::string kind;
    bool cursor = false;
    // Whether the image holds a readable picture of its own (an .icns mask
    // or table of contents does not): only -i chooses one that does not.
    bool picture = true;
};

struct Selection {
    // An inclusive range of sides; unset: every side.
    struct Range {
        bool set = false;
        int32_t low = 0;
        int32_t high = 0;
        bool holds(int32_t side) const { return !set || (side >= low && side <= high); }
    };
    long index = -1;  // -i: only this image; -1 for every image
    Range width;
    Range height;
    std::optional<int32_t> bits;
    std::optional<int32_t> colours;
    std::string kind;            // empty: any kind
    std::optional<bool> cursor;  // --cursor: true, --icon: false
    bool largest = false;

    // Whether any option other than -i was given.
    bool narrows() const;
    // Which of a member's images (their facts in file order) are chosen.
    std::vector<bool> choose(const std::vector<ImageFacts> &images) const;
};

// Takes one selection option at args[*i] (--width N or MIN-MAX, --height
// likewise, --bits N, --colours N (also --colors), --kind palette|bitmap|png,
// --icon, --cursor, --largest, as --name VALUE or --name=VALUE): true when
// args[*i] was one, *i advanced past it; *error set when its value is not
// one it takes (a usage error for the caller to report).
bool take_selection(const std::vector<std::string> &args, std::size_t *i, Selection *selection,
                    std::string *error);

// The facts of a document's images, in directory order.
std::vector<ImageFacts> document_facts(const IconDocument &document);

// The facts of an Apple icon file's chunks, in file order (apple.cpp): PNG
// chunks are "png", the run-coded and ARGB ones "bitmap", the old kinds of
// the system's fixed colour tables "palette"; masks, tables and names hold
// no picture.
std::vector<ImageFacts> apple_facts(const AppleIcon &icon);

// The facts of an Xcursor file's images, in file order
// (xcursor_members.cpp): kind "xcursor", 32 bits, cursors.
std::vector<ImageFacts> xcursor_facts(const std::vector<xcursor::Image> &images);

// "iconconv: no image matches the selection" on standard error: what list
// and extract say when a selection chose nothing in any file given; 1.
int say_nothing_chosen();

}  // namespace iconconv

#endif
