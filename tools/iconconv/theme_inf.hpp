// Cursor schemes of Windows as install.inf files, and the roles a cursor
// plays on both sides.
//
// A scheme is a folder of .cur and .ani files with an install.inf that
// Windows installs with a right click (Install): its [DefaultInstall]
// section copies the files (CopyFiles) and adds registry values (AddReg).
// The registry value that makes the scheme is one line
//     HKCU,"Control Panel\Cursors\Schemes","NAME",,"F1,F2,...,F15"
// with a path for each of the 15 roles in a fixed order (an empty field for
// a role the scheme leaves to the system); older files instead set the
// cursors one by one, one line per role
//     HKCU,"Control Panel\Cursors",ROLE,0x00020000,"PATH"
// Paths are written with substitutions: %10% is the Windows folder and
// %KEY% the value of KEY in the [Strings] section, so a path reads
// %10%\%CUR_DIR%\%pointer% with CUR_DIR = "Cursors\NAME", pointer =
// "arrow.cur".
//
// An Xcursor theme, the X11 and Wayland side, names its files after what
// desktops look up: the first name of a role is the file, every other name
// a symbolic link to it.
#ifndef ICONLIB_TOOLS_ICONCONV_THEME_INF_HPP
#define ICONLIB_TOOLS_ICONCONV_THEME_INF_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace iconconv::theme {

// One role: its registry name (also the file name a scheme written here
// gives it), and its Xcursor names, the first the file, the rest links.
struct Role {
    const char *registry;
    const char *title;
    std::array<const char *, 5> names;  // null after the last
};

inline constexpr std::size_t kRoleCount = 15;

// The roles in the order of a scheme line.
inline constexpr std::array<Role, kRoleCount> kRoles = {{
    {"Arrow", "Normal select", {"left_ptr", "default", "arrow", "top_left_arrow", nullptr}},
    {"Help", "Help select", {"question_arrow", "help", "whats_this", "left_ptr_help", nullptr}},
    {"AppStarting",
     "Working in background",
     {"left_ptr_watch", "progress", "half-busy", nullptr, nullptr}},
    {"Wait", "Busy", {"watch", "wait", nullptr, nullptr, nullptr}},
    {"Crosshair", "Precision select", {"crosshair", "cross", "tcross", nullptr, nullptr}},
    {"IBeam", "Text select", {"xterm", "text", "ibeam", nullptr, nullptr}},
    {"NWPen", "Handwriting", {"pencil", nullptr, nullptr, nullptr, nullptr}},
    {"No", "Unavailable", {"circle", "not-allowed", "crossed_circle", "no-drop", nullptr}},
    {"SizeNS",
     "Vertical resize",
     {"sb_v_double_arrow", "ns-resize", "v_double_arrow", "size_ver", "row-resize"}},
    {"SizeWE",
     "Horizontal resize",
     {"sb_h_double_arrow", "ew-resize", "h_double_arrow", "size_hor", "col-resize"}},
    {"SizeNWSE",
     "Diagonal resize 1",
     {"bd_double_arrow", "nwse-resize", "size_fdiag", nullptr, nullptr}},
    {"SizeNESW",
     "Diagonal resize 2",
     {"fd_double_arrow", "nesw-resize", "size_bdiag", nullptr, nullptr}},
    {"SizeAll", "Move", {"fleur", "move", "all-scroll", "size_all", nullptr}},
    {"UpArrow", "Alternate select", {"center_ptr", "up-arrow", nullptr, nullptr, nullptr}},
    {"Hand", "Link select", {"hand2", "pointer", "hand1", "pointing_hand", nullptr}},
}};

// What an install.inf says of its scheme.
struct Scheme {
    // The scheme's name: the scheme line's, else the name the file sets as
    // the current scheme, else SCHEME_NAME of [Strings], else the last part
    // of CUR_DIR; empty when the file gives none.
    std::string name;
    // Per role, the name of its file (the last part of the path the file
    // gives, after substitution); empty for a role left out.
    std::array<std::string, kRoleCount> files;
};

// The most bytes an install.inf may have here: real ones are a few
// thousand; a larger file is not one.
inline constexpr std::size_t kMaxInfBytes = std::size_t{1} << 20;

// Reads an install.inf from its bytes: ASCII (or UTF-8) or UTF-16 in either
// byte order with its byte-order mark; lines ending in CRLF or LF (a
// backslash at the end continues a line); ';' comments; section names and
// [Strings] keys in any case; fields quoted ("" a quote inside) or bare.
// The registry lines are taken from the sections [DefaultInstall] adds
// (AddReg), or from every section when it names none. True with *scheme
// set; false with *error (a sentence without the file's name) when the
// bytes are too many, or no line names a cursor scheme or any role's file.
bool read_inf(const uint8_t *data, std::size_t size, Scheme *scheme, std::string *error);

// The install.inf of a scheme of these files (an empty name: the role is
// left out): [Version], [DefaultInstall] with CopyFiles and AddReg,
// [DestinationDirs] (to Cursors\NAME in the Windows folder), the scheme
// line, [Scheme.Cur] listing the files and [Strings], with CRLF line ends;
// ASCII when the name is, else UTF-16 (little-endian, with its byte-order
// mark), which Windows reads too. Characters a folder name cannot hold are
// replaced in the folder's name; quotes and percent signs are written as
// an install.inf escapes them.
std::vector<uint8_t> write_inf(const std::string &name,
                               const std::array<std::string, kRoleCount> &files);

// Whether two file names are equal without regard to the case of ASCII
// letters (as Windows matches them).
bool same_name_any_case(const std::string &a, const std::string &b);

}  // namespace iconconv::theme

#endif
