/*
 * Gathers what the commands share: messages on stderr, argument parsing, explanations of failed
 * writes, and the steps between a decoded picture and a stored icon image. Text bound for stderr
 * goes through one escaping routine, so names taken from files or arguments cannot steer the
 * terminal. The parsing helpers move the caller's index on themselves and hand back an error text
 * or print one. On the image side, pixels are rendered to RGBA, a depth is chosen from their
 * colours, and an entry of that depth is built. Write failures are explained from errno, so it has
 * to be cleared before a save and read before another call can change it.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "iconconv.hpp"

namespace iconconv {

namespace {

// The length of the well-formed UTF-8 sequence at text[i] (shortest form, no
// surrogates, at most U+10FFFF), or 0.
std::size_t utf8_length(const std::string &text, std::size_t i) {
    // Plain char may be signed, in which case 0xE2 would compare as a negative number and miss the
    // ranges below.
    const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    uint32_t code = 0, least = 0;
    // 0x80 to 0xBF are continuation bytes and 0xC0 and 0xC1 could only begin an overlong form, so
    // none of them may lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07u, least = 0x10000;
    } else {
        return 0;
    }
    // The caller keeps i below text.size(), so the subtraction cannot wrap.
    if (text.size() - i < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    // The lead byte alone does not settle these: E0 9F BF decodes to 0x7FF, below the 0x800 a
    // three-byte form must reach, and F4 90 80 80 to 0x110000.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    // C1 controls (U+0080 to U+009F) act like ESC sequences on many terminals.
    if (code <= 0x9F) return 0;
    return length;
}

}  // namespace

// Doubling the backslash keeps an escape made here distinct from the same characters in the input.
// A NUL becomes visible text, so callers can pass the result on as a C string without losing the
// rest.
std::string printable(const std::string &text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            shown += "\\\\";
            ++i;
        } else if (c == 0) {
            shown += "\\0";  // as in a resource name holding U+0000
            ++i;
        } else if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
            ++i;
        } else if (const std::size_t n = c >= 0x80 ? utf8_length(text, i) : 0) {
            shown.append(text, i, n);
            i += n;
        } else {
            // Control bytes, 0x7F and bytes of malformed UTF-8 land here, one at a time, so
            // scanning resumes at the very next byte. ESC (0x1B) splits into 1 and b and shows as
            // \x1b.
            shown += "\\x";
            shown += kHex[c >> 4];
            shown += kHex[c & 0x0Fu];
            ++i;
        }
    }
    return shown;
}

// Both parts are escaped, so a newline in a file name shows as \x0a and the message stays on one
// line.
void complain(const std::string &subject, const std::string &reason) {
    std::fprintf(stderr, "iconconv: %s: %s\n", printable(subject).c_str(),
                 printable(reason).c_str());
}

int usage_error(const std::string &reason) {
    std::fprintf(stderr, "iconconv: %s\nTry 'iconconv --help'.\n", printable(reason).c_str());
    return 1;
}

// The flush forces out what is still buffered; ferror also catches a write that failed earlier,
// which a later successful flush would not report.
int flush_output() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    complain("standard output", icon_status_text(ICON_ERR_WRITE));
    return 1;
}

// On failure *index is left as it was and *error is set. Requiring a digit first shuts out the
// leading blanks and signs strtol would accept, such as "+5".
bool parse_index(const std::string &text, long *index, std::string *error) {
    long value = -1;
    if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
        errno = 0;
        char *end = nullptr;
        value = std::strtol(text.c_str(), &end, 10);
        // strtol reports overflow only through errno, hence the reset above; *end catches trailing
        // text as in "3x", and the INT_MAX bound lets the index fit an int.
        if (errno != 0 || *end != '\0' || value > INT_MAX) value = -1;
    }
    if (value < 0) {
        *error = "-i takes an image index (0, 1, ...), not '" + text + "'";
        return false;
    }
    *index = value;
    return true;
}

// Expects an index that is not negative, as parse_index yields. With a count of 3, indexes 0 to 2
// pass and 3 is reported.
bool holds_index(const std::string &file, std::size_t count, long index) {
    if (index < static_cast<long>(count)) return true;
    complain(file, "no image " + std::to_string(index) + " (the file holds " +
                       std::to_string(count) + ")");
    return false;
}

// True means the argument was this option, not that a value was found: a missing value also
// returns true, with *error set and *i at the end so that a loop over args stops. Callers
// therefore have to look at *error as well. The value may be joined with "=" only for the long
// name, and "--name=" gives an empty one.
bool take_option(const std::vector<std::string> &args, std::size_t *i, const char *long_name,
                 const char *short_name, std::string *value, std::string *error) {
    const std::string &arg = args[*i];
    const std::string with_equals = std::string(long_name) + "=";
    if (arg.compare(0, with_equals.size(), with_equals) == 0) {
        *value = arg.substr(with_equals.size());
        *i += 1;
        return true;
    }
    if (arg != long_name && (short_name == nullptr || arg != short_name)) return false;
    // The next argument is taken whatever it looks like, even if it begins with a dash.
    if (*i + 1 >= args.size()) {
        *error = "option " + arg + " needs a value";
        *i = args.size();
        return true;
    }
    *value = args[*i + 1];
    *i += 2;
    return true;
}

// Meant to come after every take_option attempt, because anything still starting with a dash is
// refused as unknown. On false the message has already been printed.
bool take_operand(const std::vector<std::string> &args, std::size_t *i, const char *command,
                  std::vector<std::string> *operands) {
    const std::string &arg = args[*i];
    if (arg == "--") {
        operands->insert(operands->end(), args.begin() + static_cast<long>(*i) + 1, args.end());
        *i = args.size();
        return true;
    }
    // A lone "-" is too short for this test and counts as an operand.
    if (arg.size() > 1 && arg[0] == '-') {
        usage_error(std::string(command) + ": unknown option " + arg);
        return false;
    }
    operands->push_back(arg);
    ++*i;
    return true;
}

// The images form a ring through doc.head, which is no image itself and ends the walk. The
// pointers still belong to the document.
std::vector<IconImage *> Document::images() {
    std::vector<IconImage *> list;
    for (IconImage *image = doc.head.next; image != nullptr && image != &doc.head;
         image = image->next)
        list.push_back(image);
    return list;
}

namespace {

// The directory a file is made in: everything before its last '/' (its
// own trailing slashes left out), "." for a name without one.
std::string directory_of(const std::string &file) {
    std::string path = file;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // For "/x" the slash is at 0 and substr would give an empty path, so the root is named
    // outright; "a/b/" gives "a".
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why a file could not be made or written, as an errno value. A directory
// on the way that is missing or no directory is the reason, as open would
// say it: a writer that tried more than one name (a temporary file, then
// the file itself) may leave errno from its last step or from cleaning up.
int write_errno(const std::string &file, int error) {
    struct stat st {};
    const std::string dir = directory_of(file);
    if (::stat(dir.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    // From here on the directory exists. An errno from the writer wins; the checks below only find
    // a reason when it left none.
    if (error != 0) return error;
    if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
    // Making a file needs both write and search permission on its directory.
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return errno;
    return EIO;
}

}  // namespace

std::string write_failure_text(int status, const std::string &file) {
    // Copied first, since the calls below may change errno.
    const int error = errno;
    const char *prefix = "cannot write: ";
    if (status == ICON_ERR_OPEN || status == ICON_ERR_WRITE) {
        const int reason = file.empty() ? (error != 0 ? error : EIO) : write_errno(file, error);
        return prefix + std::string(std::strerror(reason));
    }
    if (status == ICON_ERR_MEMORY) return prefix + std::string(std::strerror(ENOMEM));
    return prefix + std::string(icon_status_text(status));
}

int write_failed(const std::string &file, int status) {
    complain(file, write_failure_text(status, file));
    return 1;
}

int save(Document *document, const std::string &file) {
    // Without this an errno left by some earlier call could be reported as the cause of this
    // failure.
    errno = 0;
    const int saved = ico_save(&document->doc, file.c_str());
    if (saved == ICON_OK) return 0;
    return write_failed(file, saved);
}

const char *kind_name(int32_t kind) {
    switch (kind) {
        case ICON_KIND_BITMAP:
            return "bitmap";
        case ICON_KIND_PNG:
            return "png";
        default:
            return "palette";
    }
}

// An empty result means a bad text; "auto" is a valid answer of its own, to be settled later from
// the pixels.
std::optional<Depth> parse_depth(const std::string &text, std::string *error) {
    if (text == "auto") return Depth::Auto;
    if (text == "1") return Depth::Bits1;
    if (text == "4") return Depth::Bits4;
    if (text == "8") return Depth::Bits8;
    if (text == "32") return Depth::Bits32;
    if (text == "png") return Depth::Png;
    *error = "--depth takes auto, 1, 4, 8, 32 or png, not '" + text + "'";
    return std::nullopt;
}

// Never returns Auto, so the result can go straight to image_from_picture, which builds nothing
// for Auto.
Depth choose_depth(const uint8_t *rgba, int32_t width, int32_t height) {
    if (width >= kMaxEntrySide || height >= kMaxEntrySide) return Depth::Png;
    // Distinct opaque colours.
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<uint32_t> seen;
    seen.reserve(pixels);
    bool any_transparent = false;
    for (std::size_t p = 0; p < pixels; ++p) {
        const uint8_t *px = rgba + 4 * p;
        if (px[3] == 0) {
            any_transparent = true;
            continue;
        }
        // A mask bit can only say shown or not shown, so a single partly transparent pixel calls
        // for 32 bits.
        if (px[3] != 255) return Depth::Bits32;
        seen.push_back((uint32_t{px[0]} << 16) | (uint32_t{px[1]} << 8) | px[2]);
    }
    // A transparent pixel is stored as a mask bit over a black entry (any
    // other colour there would invert the screen), which takes a place of
    // its own when black is not among the colours.
    if (any_transparent) seen.push_back(0);
    // unique drops only neighbouring duplicates, so equal colours have to be brought together
    // first.
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    if (seen.size() > 256) return Depth::Bits32;
    if (seen.size() <= 2) return Depth::Bits1;
    // Sixteen opaque colours without black plus one transparent pixel make 17 entries, which no
    // longer fit here and give Bits8.
    if (seen.size() <= 16) return Depth::Bits4;
    return Depth::Bits8;
}

int32_t depth_colours(Depth depth) {
    switch (depth) {
        case Depth::Bits1:
            return 2;
        case Depth::Bits4:
            return 16;
        case Depth::Bits8:
            return 256;
        default:
            return 0;
    }
}

// Auto falls under the default of depth_kind and so counts as a palette depth here.
bool too_large_for(Depth depth, int32_t width, int32_t height) {
    return depth_kind(depth) == ICON_KIND_PALETTE &&
           (width >= kMaxEntrySide || height >= kMaxEntrySide);
}

std::string palette_side_limit_text() {
    return "a palette image is at most " + std::to_string(kMaxEntrySide - 1) + " pixels a side";
}

int32_t depth_kind(Depth depth) {
    switch (depth) {
        case Depth::Bits32:
            return ICON_KIND_BITMAP;
        case Depth::Png:
            return ICON_KIND_PNG;
        default:
            return ICON_KIND_PALETTE;
    }
}

// Returns the stream's length through IEND, leaving out any bytes after it, or 0 when the picture
// is not 8-bit, non-interlaced RGBA or its chunks do not reach an IEND within size.
uint32_t plain_rgba_png_length(const uint8_t *png, uint32_t size) {
    // The header chunk comes first: signature (8 bytes), length (4), "IHDR",
    // width and height (4 each), then depth, colour type, compression,
    // filter and interlace method (a byte each). Every chunk is a 4-byte
    // big-endian length, a 4-byte type, the data and a 4-byte CRC.
    constexpr uint32_t kSignature = 8, kFrame = 12, kHeaderEnd = 29;
    constexpr uint8_t kDepth8 = 8, kColourRgba = 6, kNotInterlaced = 0;
    // The size test has to come first, as the others read up to offset 28.
    if (png == nullptr || size < kHeaderEnd || std::memcmp(png + 12, "IHDR", 4) != 0 ||
        png[24] != kDepth8 || png[25] != kColourRgba || png[28] != kNotInterlaced)
        return 0;
    uint64_t pos = kSignature;
    while (pos + kFrame <= size) {
        const uint8_t *chunk = png + pos;
        const uint32_t length = (uint32_t{chunk[0]} << 24) | (uint32_t{chunk[1]} << 16) |
                                (uint32_t{chunk[2]} << 8) | chunk[3];
        // Summed in 64 bits, so a huge length field cannot wrap round and pass the check below. A
        // header chunk at 8 with 13 data bytes ends at 8 + 12 + 13 = 33.
        const uint64_t end = pos + kFrame + length;
        if (end > size) return 0;
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) return static_cast<uint32_t>(end);
        pos = end;
    }
    return 0;
}

namespace {

// A kept PNG image holding a copy of the picture's stream (its first length
// bytes, through IEND), with the directory entry a writer gives it (a side
// of 256 is stored as 0).
IconImage *png_entry_from_stream(const Picture &picture, uint32_t length) {
    auto *bytes = static_cast<uint8_t *>(std::malloc(length));
    if (bytes == nullptr) return nullptr;
    IconImage *image = icon_new(0, 0, 0);
    if (image == nullptr) {
        std::free(bytes);
        return nullptr;
    }
    // A copy, so the image does not depend on how long the picture's stream lives.
    std::memcpy(bytes, picture.stream.get(), length);
    image->ih.Width = static_cast<uint8_t>(picture.width == kMaxEntrySide ? 0 : picture.width);
    image->ih.Height = static_cast<uint8_t>(picture.height == kMaxEntrySide ? 0 : picture.height);
    image->ih.BytesInRes = length;
    image->kept = IconData{bytes, length};
    return image;
}

}  // namespace

// Comparing with the full size also refuses a stream with extra bytes after IEND.
bool png_writable_as_stored(const uint8_t *png, uint32_t size, int32_t width, int32_t height) {
    int32_t stream_width = 0, stream_height = 0;
    return plain_rgba_png_length(png, size) == size &&
           icon_png_check_plain_stream(png, size, &stream_width, &stream_height) == ICON_OK &&
           stream_width == width && stream_height == height;
}

// Null means failure, or Auto, which must be resolved with choose_depth beforehand.
IconImage *image_from_picture(const Picture &picture, Depth depth) {
    const uint8_t *rgba = picture.rgba.get();
    switch (depth) {
        case Depth::Bits32:
            return icon_bitmap_from_rgba(rgba, picture.width, picture.height);
        case Depth::Png:
            // A suitable stored stream is reused byte for byte; otherwise the pixels are encoded
            // anew.
            if (const uint32_t length =
                    plain_rgba_png_length(picture.stream.get(), picture.stream_size))
                return png_entry_from_stream(picture, length);
            return icon_png_from_rgba(rgba, picture.width, picture.height, icon_png_codec());
        case Depth::Auto:
            return nullptr;
        default:
            return icon_palette_from_rgba(rgba, picture.width, picture.height,
                                          depth_colours(depth));
    }
}

std::string picture_status_text(int status) {
    return status == ICON_ERR_FORMAT ? "no readable picture" : icon_status_text(status);
}

// The return value says whether to write the picture, *result whether the command failed: a
// cut-short picture is written and still sets 1. *result is never put back to 0, so one variable
// can serve a whole run of images.
bool picture_to_write(const std::string &file, const std::string &which, int rendered,
                      int *result) {
    if (rendered == ICON_OK) return true;
    *result = 1;
    if (rendered == ICON_ERR_READ) {
        // What the file holds is drawn; the missing rest is transparent.
        complain(file, which + ": cut short, the missing part left transparent");
        return true;
    }
    complain(file, which + ": " +
                       (rendered == ICON_ERR_FORMAT ? "no readable picture, skipped"
                                                    : icon_status_text(rendered)));
    return false;
}

int render(const IconImage *image, Picture *picture) {
    const IconSize size = icon_picture_size(image);
    if (size.width < 1 || size.height < 1) return ICON_ERR_FORMAT;
    const std::size_t bytes =
        static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4;
    // Zeroed memory is transparent black, which is what remains where a cut-short image supplies
    // no pixels.
    picture->rgba.reset(static_cast<uint8_t *>(std::calloc(bytes, 1)));
    if (!picture->rgba) return ICON_ERR_MEMORY;
    picture->width = size.width;
    picture->height = size.height;
    return icon_render_rgba(image, picture->rgba.get(), icon_png_codec());
}

}  // namespace iconconv
