// iconconv: what the commands share. Each command is a function of its own
// source file, found by name in the table of commands.cpp; a new command is
// one more file and one more row there.
#ifndef ICONLIB_TOOLS_ICONCONV_ICONCONV_HPP
#define ICONLIB_TOOLS_ICONCONV_ICONCONV_HPP

#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "iconlib.h"
#include "iconlib_png.h"

namespace iconconv {

// A command's arguments (after the command's name) and its exit status:
// 0 when everything it was asked to do was done, 1 otherwise.
using CommandFn = int (*)(const std::vector<std::string> &args);

struct Command {
    const char *name;
    CommandFn run;
    const char *usage;  // the synopsis line(s) for --help, without "iconconv "
    const char *summary;
};

// Every command, in the order --help lists them; ends at a null name.
extern const Command kCommands[];

int run_list(const std::vector<std::string> &args);
int run_extract(const std::vector<std::string> &args);
int run_create(const std::vector<std::string> &args);
int run_convert(const std::vector<std::string> &args);
int run_show(const std::vector<std::string> &args);
int run_favicon(const std::vector<std::string> &args);
int run_replace(const std::vector<std::string> &args);
int run_theme(const std::vector<std::string> &args);

// A name or argument as it may be shown on a terminal: every control
// character (C0, DEL, and C1 in its UTF-8 form), every byte that is not part
// of well-formed UTF-8, and the backslash are written as \xHH (the
// backslash as \\, a NUL byte as \0), so no byte from outside can move the cursor, change the
// terminal's state or start a line of its own, and two names never look
// alike. Everything else passes as it is.
std::string printable(const std::string &text);

// "iconconv: SUBJECT: reason" on standard error, both made printable.
void complain(const std::string &subject, const std::string &reason);
// A usage error: the reason (made printable) and a pointer to --help, on
// standard error; 1.
int usage_error(const std::string &reason);

// "iconconv: standard output: ..." when what was printed could not all be
// written (a full disk, a closed pipe); 0 when it was, else 1.
int flush_output();

// An image index given to -i: a whole decimal number 0 to INT_MAX; false
// with *error set otherwise.
bool parse_index(const std::string &text, long *index, std::string *error);
// Whether a file of count images holds image index (-1: no index given, so
// every image); when not, says so on standard error.
bool holds_index(const std::string &file, std::size_t count, long index);

// Options of the form --name VALUE or --name=VALUE, and -o VALUE.
// Scans args from position *i: when args[*i] is the option, stores its
// value, advances *i past it and gives true. A missing value is a usage
// error reported through *error.
bool take_option(const std::vector<std::string> &args, std::size_t *i, const char *long_name,
                 const char *short_name, std::string *value, std::string *error);

// The argument at args[*i] when none of the command's options took it: "--"
// makes every argument after it an operand (a file), another one that starts
// with '-' (but "-" alone) is an unknown option, anything else is one
// operand. Advances *i past what it took; false after reporting an unknown
// option as a usage error.
bool take_operand(const std::vector<std::string> &args, std::size_t *i, const char *command,
                  std::vector<std::string> *operands);

// A picture (R, G, B, A bytes, rows top first) in storage of the malloc
// family, as the libraries hand them out.
struct Picture {
    struct Free {
        void operator()(uint8_t *p) const noexcept { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> rgba;
    int32_t width = 0;
    int32_t height = 0;
    // The PNG stream the picture was read from, when it was kept.
    std::unique_ptr<uint8_t, Free> stream;
    uint32_t stream_size = 0;
    // The SVG document the picture was drawn from, when it was one: every
    // other size is drawn from it anew (pictures.cpp).
    std::vector<uint8_t> svg;
};

// Pictures named on the command line (pictures.cpp): a name ending in .svg
// (any case) is an SVG document, anything else a .png file.
bool is_svg_name(const std::string &path);
// Whether a file named among icon and cursor files is a picture instead: a
// name ending in .png, or an SVG document's name.
bool is_picture_name(const std::string &path);
// Reads the picture at path into *picture: a .png file as it stands (its
// stream kept), an SVG document drawn at its own size on a square of its
// longer side. A status, and *reason worded for a message, on failure.
int read_picture(const std::string &path, Picture *picture, std::string *reason);
// The picture at side x side into *out (which may be source itself): an SVG
// drawn anew at that size, a picture of that size copied, any other resized
// centred on a transparent square. ICON_OK or a status of the drawing or
// icon_picture_resize_square.
int draw_picture(const Picture &source, int32_t side, Picture *out);

// A document on the stack, emptied at the end of its scope.
struct Document {
    IconDocument doc;
    explicit Document(uint16_t res_type) { icon_doc_init(&doc, res_type); }
    ~Document() { icon_doc_reset(&doc, 0); }
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;
    // The images in directory order.
    std::vector<IconImage *> images();
};

// The file header's ResType: an icon file or a cursor file. A cursor's
// directory entry holds the hotspot where an icon's holds its planes and
// depth.
inline constexpr uint16_t kResTypeIcon = 1;
inline constexpr uint16_t kResTypeCursor = 2;

// Files are read through read_members (members.hpp), which gives the icon
// and cursor files a file holds, loaded.
// A hotspot "X,Y", each 0 to 65535 (a directory entry holds it in two
// words); false for anything else.
bool parse_hotspot(const std::string &text, IconHotspot *hotspot);

// Every failed write is said in one form, "iconconv: OUT: cannot write:
// REASON", REASON in the system's words (strerror). write_failure_text gives
// the part after "OUT: " for a writer's status, with errno as the failure
// left it: for a file that could not be made or written, the reason of a
// directory on the way that is missing or no directory (whatever the writer
// left in errno after cleaning up), else errno, else what the file's
// directory says; running out of storage is "Cannot allocate memory"; any
// other status is its own text. file, when given, is the file that failed.
std::string write_failure_text(int status, const std::string &file = std::string());
// Says that the write of file failed (status: the writer's; errno as the
// failure left it, so call it at once) and gives 1, the exit status.
int write_failed(const std::string &file, int status);

// What a command's part gives, beside 0 and 1, when a file could not be
// written (having said so): the command stops there, with exit status 1,
// since the files after it would mostly go to the same place.
inline constexpr int kWriteFailed = 2;

// Saves document as file: 0, or 1 having said why on standard error.
int save(Document *document, const std::string &file);

// The word list and show use for an image's kind: palette, bitmap or png.
const char *kind_name(int32_t kind);

// The kinds --depth asks for. Auto chooses per picture (choose_depth).
enum class Depth { Auto, Bits1, Bits4, Bits8, Bits32, Png };

// Parses a --depth value: auto, 1, 4, 8, 32 or png; empty with *error set
// otherwise.
std::optional<Depth> parse_depth(const std::string &text, std::string *error);

// What auto means for one picture: the smallest of 1, 4 and 8 bits whose
// palette holds every opaque colour exactly when every pixel is either
// opaque or fully transparent (a palette image stores a transparent pixel
// as a mask bit over a black entry, so its colour is not kept, and black
// then counts among the colours); else 32 bits; and a PNG entry
// for a picture with a 256-pixel side, which a palette image cannot hold.
Depth choose_depth(const uint8_t *rgba, int32_t width, int32_t height);

// The palette size of a palette depth, the kind of every depth.
int32_t depth_colours(Depth depth);
int32_t depth_kind(Depth depth);

// The length of a PNG stream of 8-bit RGBA rows, not interlaced, through its
// first IEND chunk with every chunk whole; 0 for any other stream. That is
// the form a PNG entry commonly takes and the form pictures are written in,
// so such a stream (once decoded whole) can be stored or written out as it
// is rather than encoded again.
uint32_t plain_rgba_png_length(const uint8_t *png, uint32_t size);
// Whether a PNG stream can be written out as a .png file as it stands: a
// plain RGBA stream (above) that decodes whole to a picture of the given
// size (checked without keeping the picture).
bool png_writable_as_stored(const uint8_t *png, uint32_t size, int32_t width, int32_t height);

// A new unlinked image of the given depth (not Auto) from a picture (a PNG
// entry holds the picture's own stream when it is a plain RGBA one); null
// when the picture does not fit that depth or storage ran out.
IconImage *image_from_picture(const Picture &picture, Depth depth);

// Renders an image to a picture; the status of icon_render_rgba, or
// ICON_ERR_FORMAT for an image with no readable picture.
int render(const IconImage *image, Picture *picture);
// The reason for a status of render (or of a change of kind, which renders
// too): ICON_ERR_FORMAT is an image with no readable picture.
std::string picture_status_text(int status);
// Reports the status of a render for a picture about to be written out
// (FILE and WHICH name it in the complaint): false, the picture skipped,
// when nothing readable was drawn; true for a whole picture and for one cut
// short (its missing part transparent, and said). Any complaint sets
// *result to 1.
bool picture_to_write(const std::string &file, const std::string &which, int rendered, int *result);

// Whether a picture of these sides is too large for depth: a palette image
// stops one short of kMaxEntrySide. The reason to give for it follows.
bool too_large_for(Depth depth, int32_t width, int32_t height);
std::string palette_side_limit_text();

// create --sizes (sizes.cpp). parse_sizes reads LIST: "default" for 16, 24,
// 32, 48, 64 and 256, or sides 1 to 256 separated by commas, each once;
// empty with *error set otherwise. sized_pictures replaces the pictures
// read (names: the file each came from) by one picture per listed size, in
// the list's order: a picture of exactly that size where one was given, else
// the largest picture (centred on a transparent square when it is not one)
// through icon_picture_resize; names then tell where each came from.
// ICON_OK, or ICON_ERR_MEMORY with both lists unchanged.
// With allow_large the sides go to kMaxLargeEntrySide (create
// --allow-large): ICO entries past 256 are PNG entries that Windows skips but
// other readers show.
std::optional<std::vector<int32_t>> parse_sizes(const std::string &text, std::string *error,
                                                bool allow_large = false);
int sized_pictures(const std::vector<int32_t> &sizes, std::vector<Picture> *pictures,
                   std::vector<std::string> *names);

// The largest side of an entry's picture (a directory byte of 0 stands for
// 256); palette images stop one short of it.
inline constexpr int32_t kMaxEntrySide = 256;
// The largest side create --allow-large makes an ICO entry of (the largest
// that other tools write, as in an Apple icon file).
inline constexpr int32_t kMaxLargeEntrySide = 1024;

// The file's name without its directory and its last extension (extract's
// BASE); a name that is all extension (".ico") keeps it.
std::string file_stem(const std::string &path);

// Which input an output was written from in a run that writes many (extract,
// convert -o DIR). Output names are made from base names only, so two inputs
// of one name in different directories would write the same outputs: the
// first keeps them, the later one is refused. The same file named twice
// (x.ico, ./x.ico) writes them again.
struct Source {
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
    bool same_file(const Source &other) const {
        return device == other.device && inode == other.inode;
    }
};
// The source that the file named is (device and inode 0 when it cannot be
// looked at).
Source source_of(const std::string &name);

// Windows programs and libraries (programs.cpp). A file that starts with
// "MZ" is a program; each of its icon and cursor groups is one member.
struct ProgramGroup {
    int32_t kind = 0;    // ICON_GROUP_ICON or ICON_GROUP_CURSOR
    int32_t status = 0;  // ICON_OK, or why the group could not be assembled
    uint16_t language = 0;
    std::string name;            // NAME[-cursor][@LANG], for labels (FILE:name)
    std::string stem;            // the same made safe for a file name, for pictures
    std::string file_name;       // NAME[@LANG].ico or .cur made safe, for --groups
    std::vector<uint8_t> bytes;  // the group as an ICO or CUR file (ICON_OK)
};
// The groups of the program in bytes, in the order of its resources: ICON_OK
// or the status of icon_resources_read.
int program_groups(const uint8_t *bytes, std::size_t size, std::vector<ProgramGroup> *groups);
// A group's name for a file name: "/", control characters and leading dots
// become "_" (an empty name "_").
std::string safe_file_name(const std::string &name);
// extract --groups: each group of each program as DIR/BASE-NAME.ico or .cur
// (dir ends in "/"). 0 when every group was written, else 1.
int extract_groups(const std::vector<std::string> &files, const std::string &dir);

// Apple icon files (apple.cpp). An .icns file is a list of chunks: list
// and show give one row or picture per chunk (INDEX its place in the file,
// KIND its four-character type), extract one .png per picture chunk (a
// JPEG 2000 chunk as a .jp2 file as stored). It is a row of the members
// table (members.hpp), its member holding the chunks.
struct AppleIcon {
    IconIcns icns;
    // The read's status: ICON_OK, or the damage that stopped it (the chunks
    // before it are held), said by say_apple_damage.
    int status = ICON_OK;
    AppleIcon();
    ~AppleIcon();
    AppleIcon(const AppleIcon &) = delete;
    AppleIcon &operator=(const AppleIcon &) = delete;
};
// A name ending in .icns (any case): an output written as an Apple icon file.
bool is_apple_icon_name(const std::string &path);
// "iconconv: LABEL: reason" for damage the read stopped at; 0 when there was
// none, else 1.
int say_apple_damage(const std::string &label, const AppleIcon &icon);
// Chunk index as a picture (icon_icns_render_rgba's status; ICON_ERR_FORMAT
// for a chunk that holds no picture of its own).
int render_chunk(const IconIcns &icns, uint32_t index, Picture *picture);
bool chunk_is_picture(const IconIcnsChunk &chunk);
// "TYPE KIND WxH, N bits" for show.
std::string chunk_heading(const IconIcnsChunk &chunk);
// The commands' work on the chunks of one .icns file (label: the file
// column and the subject of messages): 0, or 1 having said why.
// chosen: which chunks (a selection's choice, selection.hpp); only: the
// chunk -i asked for, or -1.
int list_apple_icon(const std::string &label, const AppleIcon &icon,
                    const std::vector<bool> &chosen);
int extract_apple_icon(const std::string &label, const AppleIcon &icon, const std::string &dir,
                       const std::string &stem, long only, const std::vector<bool> &chosen);
// convert IN.icns OUT: chunk for chunk to another .icns, or the best chunk
// of each side up to 256 to an icon file (--depth as for icon files).
int convert_apple_icon(const std::string &in, const AppleIcon &icon, const std::string &out,
                       std::optional<Depth> depth);
// convert IN.ico OUT.icns: each image of a side an .icns holds.
int convert_to_apple_icon(Document *document, const std::string &in, const std::string &out);
// The chunks of pictures of the sides 16, 32, 64, 128, 256, 512 and 1024
// (names: where each came from): PNG chunks of the plain and "@2x" kinds,
// is32/s8mk and il32/l8mk for 16 and 32, and a table of contents first.
int apple_icon_from_pictures(const std::vector<Picture> &pictures,
                             const std::vector<std::string> &names, IconIcns *icns);
int save_apple_icon(const IconIcns &icns, const std::string &file);
// create --sizes for an Apple icon file: mac (16 to 1024), or a list of
// those sides, each once; empty with *error set otherwise.
std::optional<std::vector<int32_t>> parse_apple_sizes(const std::string &text, std::string *error);

}  // namespace iconconv

#endif
