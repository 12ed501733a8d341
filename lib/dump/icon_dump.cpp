// The text dump of a document, for people reading a file field by field.
//
// Each header record is shown twice: as the bytes it has in an ICO file
// (little-endian, field after field) and as named fields. Then come the
// palette entry by entry and the pixel grid, bottom row first, which is the
// order in which the file stores the scan lines. A grid cell is four
// characters wide: "  %2x" for an opaque index, "   ." for the image's
// transparent value, " ~%2x" (the colour-plane index) for any other masked
// value, and "   ?" for a cell that the directory entry names but the pixel
// matrix does not hold. A true-colour image's grid has a cell of nine
// characters, " %08x" of the cell's bits (0xAARRGGBB), for each cell of its
// matrix. A kept image (an entry held as stored) shows its kind, size and
// picture instead of a palette and a grid.
//
// A large document dumps to tens of megabytes, one grid cell at a time, so
// the text is put together in a buffer from digit tables and handed to the
// stream in large blocks; formatted printing per cell would cost most of
// the time. The text is exactly what "%d", "%u", "%2x" and "%.2x" print.
#include "iconlib/icon_dump.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "../ico/ico_bytes.hpp"
#include "../records/ico_record_sizes.hpp"
#include "iconlib/icon_picture.h"
#include "iconlib/image_records.hpp"
#include "iconlib/palette.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The four-character grid cells of the indices 0 to 255: "  %2x" for an
// opaque pixel and " ~%2x" for a masked one.
struct CellTable {
    char opaque[256][4];
    char masked[256][4];
    constexpr CellTable() : opaque(), masked() {
        for (int v = 0; v < 256; ++v) {
            const char high = v < 16 ? ' ' : kHexDigits[v >> 4];
            const char low = kHexDigits[v & 15];
            opaque[v][0] = ' ';
            opaque[v][1] = ' ';
            masked[v][0] = ' ';
            masked[v][1] = '~';
            opaque[v][2] = masked[v][2] = high;
            opaque[v][3] = masked[v][3] = low;
        }
    }
};
constexpr CellTable kCells;

// Text gathered for a stream and written in blocks. Whatever it holds is
// written when it fills up and when it goes out of scope, so everything
// reaches the stream in order. Write errors are the stream's to record.
class Text {
  public:
    explicit Text(std::FILE *out) noexcept : out_(out) {}
    ~Text() { flush(); }
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;

    void flush() noexcept {
        if (used_ != 0) std::fwrite(buffer_, 1, used_, out_);
        used_ = 0;
    }

    // Room for n more characters (n at most kSize), written at the returned
    // address and then counted with commit().
    [[nodiscard]] char *room(std::size_t n) noexcept {
        if (kSize - used_ < n) flush();
        return buffer_ + used_;
    }
    void commit(std::size_t n) noexcept { used_ += n; }

    void put(char c) noexcept {
        *room(1) = c;
        commit(1);
    }
    void put(const char *s, std::size_t n) noexcept {
        if (n > kSize) {
            flush();
            std::fwrite(s, 1, n, out_);
            return;
        }
        std::memcpy(room(n), s, n);
        commit(n);
    }
    template <std::size_t N>
    void put(const char (&literal)[N]) noexcept {
        put(literal, N - 1);
    }
    void put_string(const char *s) noexcept { put(s, std::strlen(s)); }

    // "%u" and "%d".
    void put_unsigned(uint32_t v) noexcept {
        char digits[10];
        std::size_t n = 0;
        do {
            digits[sizeof digits - 1 - n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        put(digits + sizeof digits - n, n);
    }
    void put_signed(int32_t v) noexcept {
        if (v < 0) {
            put('-');
            // The magnitude in unsigned arithmetic, so INT32_MIN has one.
            put_unsigned(0u - static_cast<uint32_t>(v));
        } else {
            put_unsigned(static_cast<uint32_t>(v));
        }
    }

    // "%2x": lower-case hexadecimal, padded on the left with blanks to two
    // characters.
    void put_hex(uint32_t v) noexcept {
        char digits[8];
        std::size_t n = 0;
        do {
            digits[sizeof digits - 1 - n++] = kHexDigits[v & 15];
            v >>= 4;
        } while (v != 0);
        if (n == 1) put(' ');
        put(digits + sizeof digits - n, n);
    }

    // "%.2x" of a byte.
    void put_byte(uint8_t b) noexcept {
        char *p = room(2);
        p[0] = kHexDigits[b >> 4];
        p[1] = kHexDigits[b & 15];
        commit(2);
    }

  private:
    static constexpr std::size_t kSize = 16384;
    std::FILE *out_;
    std::size_t used_ = 0;
    char buffer_[kSize];
};

// The 32-bit unsigned fields are shown as signed numbers, as their two's
// complement: a length or offset of 2^31 or more comes out negative.
[[nodiscard]] int32_t as_signed(uint32_t v) noexcept {
    return static_cast<int32_t>(v);
}

// "%c%.2x" per byte: a newline before byte i when per_line is not 0 and i is
// a multiple of it, else a blank.
void put_bytes(Text &text, const uint8_t *bytes, int count, int per_line) {
    for (int i = 0; i < count; ++i) {
        text.put((per_line != 0 && i % per_line == 0) ? '\n' : ' ');
        text.put_byte(bytes[i]);
    }
}

// "icons[%d].<name> = <value>\n", the value put by the caller's function.
template <class Value>
void put_field(Text &text, int n, const char *name, Value value) {
    text.put("icons[");
    text.put_signed(n);
    text.put("].");
    text.put_string(name);
    text.put(" = ");
    value();
    text.put('\n');
}

void put_signed_field(Text &text, int n, const char *name, int32_t v) {
    put_field(text, n, name, [&] { text.put_signed(v); });
}

// "<before>%d<after>" with the image's number.
template <std::size_t B, std::size_t A>
void put_numbered(Text &text, const char (&before)[B], int n, const char (&after)[A]) {
    text.put(before);
    text.put_signed(n);
    text.put(after);
}

void dump_dir_entry(Text &text, int n, const IconDirEntry &ih) {
    put_numbered(text, "\n\ndump of icons[", n, "].ih");
    uint8_t raw[ICO_DIR_ENTRY_SIZE];
    iconlib::ico::encode_dir_entry(ih, raw);
    put_bytes(text, raw, ICO_DIR_ENTRY_SIZE, 8);
    text.put("\n\n");
    put_signed_field(text, n, "ih.Width", ih.Width);
    put_signed_field(text, n, "ih.Height", ih.Height);
    put_signed_field(text, n, "ih.ColourCount", ih.ColourCount);
    put_signed_field(text, n, "ih.Reserved", ih.Reserved);
    put_signed_field(text, n, "ih.hs.x", ih.hs.x);
    put_signed_field(text, n, "ih.hs.y", ih.hs.y);
    put_signed_field(text, n, "ih.BytesInRes", as_signed(ih.BytesInRes));
    put_signed_field(text, n, "ih.Location", as_signed(ih.Location));
}

void dump_bitmap_header(Text &text, int n, const BitmapInfoHeader &h) {
    put_numbered(text, "\ndump of icons[", n, "].bmih");
    uint8_t raw[ICO_BITMAP_HEADER_SIZE];
    iconlib::ico::encode_bitmap_header(h, raw);
    put_bytes(text, raw, ICO_BITMAP_HEADER_SIZE, 8);
    text.put("\n\n");
    put_signed_field(text, n, "bmih.biSize", as_signed(h.biSize));
    put_signed_field(text, n, "bmih.biWidth", h.biWidth);
    put_signed_field(text, n, "bmih.biHeight", h.biHeight);
    put_signed_field(text, n, "bmih.biPlanes", h.biPlanes);
    put_signed_field(text, n, "bmih.biBitCount", h.biBitCount);
    // "Compresssion" (three s) is the dump's own spelling of the field.
    put_signed_field(text, n, "bmih.biCompresssion", as_signed(h.biCompression));
    put_signed_field(text, n, "bmih.biSizeImage", as_signed(h.biSizeImage));
    put_signed_field(text, n, "bmih.biXPelsPerMeter", h.biXPelsPerMeter);
    put_signed_field(text, n, "bmih.biYPelsPerMeter", h.biYPelsPerMeter);
    put_signed_field(text, n, "bmih.biClrUsed", as_signed(h.biClrUsed));
    put_signed_field(text, n, "bmih.biClrImportant", as_signed(h.biClrImportant));
}

void dump_palette(Text &text, int n, const Palette &palette) {
    put_numbered(text, "\ndump of icons[", n, "].palette");
    for (int32_t i = 0; i < palette.count; ++i) {
        const PaletteEntry &e = palette.entries[i];
        put_numbered(text, "\nicons[", n, "].palette[");
        text.put_signed(i);
        text.put("]\t");
        uint8_t raw[iconlib::ico::kPaletteEntrySize];
        iconlib::ico::encode_palette_entry(e, raw);
        put_bytes(text, raw, static_cast<int>(sizeof raw), 0);
        text.put("\tRGB = (");
        text.put_signed(e.red);
        text.put(", ");
        text.put_signed(e.green);
        text.put(", ");
        text.put_signed(e.blue);
        text.put(')');
    }
}

// The grid keeps the directory entry's size, ih.Width columns by ih.Height
// rows, even where the matrix is smaller: such cells show as "   ?" and are
// never read.
//
// Every value from -256 to 255 has its cell in a table made for the image
// (with the transparent value's "   ." in its place), so a row is copied
// together cell by cell without a decision per cell; values outside that
// range (indices of 256 or more, only in damaged or hand-made pictures) are
// printed one by one.
void dump_pixels(Text &text, const IconImage &image) {
    const PixelMatrix &m = image.pixel;
    const PaletteEntry black = {0, 0, 0, 0};
    const int32_t transparent = ~palette_nearest(image.palette, black);
    put_numbered(text, "\n\ndump of icons[", image.index, "].pixel");
    char cells[512][4];  // value v at v + 256
    for (int v = 0; v < 256; ++v) {
        std::memcpy(cells[256 + v], kCells.opaque[v], 4);
        std::memcpy(cells[255 - v], kCells.masked[v], 4);  // ~v = -1 - v
    }
    if (transparent >= -256) std::memcpy(cells[transparent + 256], "   .", 4);

    const int width = image.ih.Width;
    // Columns the matrix holds for the rows it holds; the rest are "?".
    const int held = m.cols == nullptr ? 0 : (width < m.width ? width : m.width);
    for (int y = image.ih.Height - 1; y >= 0; --y) {
        const int row_held = y < m.height ? held : 0;
        // A whole row of table cells fits the buffer: 1 + 255 x 4 characters.
        char *const start = text.room(1 + 4 * static_cast<std::size_t>(row_held));
        char *out = start;
        *out++ = '\n';
        int x = 0;
        for (; x < row_held; ++x) {
            const int32_t v = m.cols[x][y];
            const uint32_t slot = static_cast<uint32_t>(v) + 256u;
            if (slot >= 512u) break;
            std::memcpy(out, cells[slot], 4);
            out += 4;
        }
        text.commit(static_cast<std::size_t>(out - start));
        for (; x < row_held; ++x) {
            const int32_t v = m.cols[x][y];
            const uint32_t slot = static_cast<uint32_t>(v) + 256u;
            if (slot < 512u) {
                text.put(cells[slot], 4);
            } else if (v == transparent) {
                text.put("   .");
            } else {
                text.put(v >= 0 ? "  " : " ~");
                text.put_hex(static_cast<uint32_t>(v >= 0 ? v : ~v));
            }
        }
        for (; x < width; ++x) text.put("   ?");
    }
}

// A true-colour image's grid, bottom row first like a palette image's: every
// cell of the matrix as " %08x". Its sides are the matrix's (a directory
// entry says 0 for a side of 256).
void dump_rgba_pixels(Text &text, const IconImage &image) {
    const PixelMatrix &m = image.pixel;
    put_numbered(text, "\n\ndump of icons[", image.index, "].pixel");
    for (int32_t y = m.height - 1; y >= 0; --y) {
        text.put('\n');
        for (int32_t x = 0; x < m.width; ++x) {
            char *out = text.room(9);
            auto v = static_cast<uint32_t>(m.cols[x][y]);
            out[0] = ' ';
            for (int k = 8; k >= 1; --k, v >>= 4) out[k] = kHexDigits[v & 15];
            text.commit(9);
        }
    }
}

// A kept image: its kind, the size of its block, and its picture's sides and
// bits per pixel (0 where the block says nothing readable).
void dump_kept(Text &text, const IconImage &image) {
    const int n = image.index;
    const IconSize size = icon_picture_size(&image);
    put_numbered(text, "\ndump of icons[", n, "].kept\n");
    put_field(text, n, "kept.kind",
              [&] { text.put_string(icon_kind(&image) == ICON_KIND_PNG ? "png" : "bitmap"); });
    put_field(text, n, "kept.size", [&] { text.put_unsigned(image.kept.size); });
    put_signed_field(text, n, "kept.width", size.width);
    put_signed_field(text, n, "kept.height", size.height);
    put_numbered(text, "icons[", n, "].kept.bits = ");
    text.put_signed(icon_picture_bits(&image));
}

}  // namespace

extern "C" void dump_bytes(FILE *stream, const uint8_t *bytes, int count, int per_line) {
    Text text(stream);
    put_bytes(text, bytes, count, per_line);
}

extern "C" void icon_dump(const IconDocument *document, FILE *stream) {
    Text text(stream);
    const IconFileHeader &nh = document->nh;
    text.put("nh dump");
    uint8_t raw[ICO_FILE_HEADER_SIZE];
    iconlib::ico::encode_file_header(nh, raw);
    put_bytes(text, raw, ICO_FILE_HEADER_SIZE, 8);
    text.put("\nnh.Reserved = ");
    text.put_signed(nh.Reserved);
    text.put("\nnh.ResType = ");
    text.put_signed(nh.ResType);
    text.put("\nnh.ResCount = ");
    text.put_signed(nh.ResCount);
    text.put('\n');
    for (const IconImage *image = document->head.next; iconlib::is_list_image(image);
         image = image->next) {
        dump_dir_entry(text, image->index, image->ih);
        const int32_t kind = icon_kind(image);
        if (kind != ICON_KIND_PNG) dump_bitmap_header(text, image->index, image->bmih);
        if (kind == ICON_KIND_PALETTE) {
            dump_palette(text, image->index, image->palette);
            dump_pixels(text, *image);
        } else if (kind == ICON_KIND_RGBA) {
            dump_palette(text, image->index, image->palette);  // empty: only its heading
            dump_rgba_pixels(text, *image);
        } else {
            dump_kept(text, *image);
        }
    }
}
