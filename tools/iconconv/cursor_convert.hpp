// iconconv: cursors of Windows (.cur, .ani) as Xcursor images and back,
// for convert and theme.
#ifndef ICONLIB_TOOLS_ICONCONV_CURSOR_CONVERT_HPP
#define ICONLIB_TOOLS_ICONCONV_CURSOR_CONVERT_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "animation.hpp"
#include "xcursor.hpp"

namespace iconconv {

// The Xcursor images of a .cur, .ico or .ani file's bytes (in: its name for
// messages): for each nominal size in increasing order (those of sizes when
// given, else every size of any frame), one image per step with the step's
// time. A frame's best image of a size (most bits) goes as it is; a frame
// without the size gets it resampled from its largest image, the hotspot
// scaled and rounded. A palette cursor's inverted pixels become black,
// outlined in white. False having said why.
bool xcursor_images_of_windows_cursor(const std::string &in, const std::vector<uint8_t> &bytes,
                                      const std::vector<int32_t> *sizes,
                                      std::vector<xcursor::Image> *images);

// The bytes of a .cur file (to Cur: one step) or an .ani file (to Ani) of
// Xcursor images; any other `to` chooses: .ani when a size has more than
// one image. *animated (when given) tells whether it has. Every size must
// have as many images as the others. False having said why.
bool windows_cursor_of_xcursor_images(const std::string &in,
                                      const std::vector<xcursor::Image> &images, CursorKind to,
                                      std::vector<uint8_t> *file, bool *animated);

}  // namespace iconconv

#endif
