// The text dump of a document, for people reading a file field by field.
//
// Each header record is shown twice: as the bytes it has in an ICO file
// (little-endian, field after field) and as named fields. Then come the
// palette entry by entry and the pixel grid, bottom row first, which is the
// order in which the file stores the scan lines. A grid cell is four
// characters wide: "  %2x" for an opaque index, "   ." for the image's
// transparent value, " ~%2x" (the colour-plane index) for any other masked
// value, and "   ?" for a cell that the directory entry names but the pixel
// matrix does not hold.
#include "icon_dump.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "../ico/ico_bytes.hpp"
#include "../image/image_records.hpp"
#include "../image/palette.h"

namespace {

// The 32-bit unsigned fields are shown as signed numbers, as their two's
// complement: a length or offset of 2^31 or more comes out negative.
[[nodiscard]] int as_signed(uint32_t v) noexcept {
    return static_cast<int32_t>(v);
}

void dump_dir_entry(std::FILE *out, int n, const IconDirEntry &ih) {
    std::fprintf(out, "\n\ndump of icons[%d].ih", n);
    uint8_t raw[ICO_DIR_ENTRY_SIZE];
    iconlib::ico::encode_dir_entry(ih, raw);
    dump_bytes(out, raw, ICO_DIR_ENTRY_SIZE, 8);
    std::fprintf(out, "\n\nicons[%d].ih.Width = %d\n", n, ih.Width);
    std::fprintf(out, "icons[%d].ih.Height = %d\n", n, ih.Height);
    std::fprintf(out, "icons[%d].ih.ColourCount = %d\n", n, ih.ColourCount);
    std::fprintf(out, "icons[%d].ih.Reserved = %d\n", n, ih.Reserved);
    std::fprintf(out, "icons[%d].ih.hs.x = %d\n", n, ih.hs.x);
    std::fprintf(out, "icons[%d].ih.hs.y = %d\n", n, ih.hs.y);
    std::fprintf(out, "icons[%d].ih.BytesInRes = %d\n", n, as_signed(ih.BytesInRes));
    std::fprintf(out, "icons[%d].ih.Location = %d\n", n, as_signed(ih.Location));
}

void dump_bitmap_header(std::FILE *out, int n, const BitmapInfoHeader &h) {
    std::fprintf(out, "\ndump of icons[%d].bmih", n);
    uint8_t raw[ICO_BITMAP_HEADER_SIZE];
    iconlib::ico::encode_bitmap_header(h, raw);
    dump_bytes(out, raw, ICO_BITMAP_HEADER_SIZE, 8);
    std::fprintf(out, "\n\nicons[%d].bmih.biSize = %d\n", n, as_signed(h.biSize));
    std::fprintf(out, "icons[%d].bmih.biWidth = %d\n", n, h.biWidth);
    std::fprintf(out, "icons[%d].bmih.biHeight = %d\n", n, h.biHeight);
    std::fprintf(out, "icons[%d].bmih.biPlanes = %d\n", n, h.biPlanes);
    std::fprintf(out, "icons[%d].bmih.biBitCount = %d\n", n, h.biBitCount);
    // "Compresssion" (three s) is the dump's own spelling of the field.
    std::fprintf(out, "icons[%d].bmih.biCompresssion = %d\n", n, as_signed(h.biCompression));
    std::fprintf(out, "icons[%d].bmih.biSizeImage = %d\n", n, as_signed(h.biSizeImage));
    std::fprintf(out, "icons[%d].bmih.biXPelsPerMeter = %d\n", n, h.biXPelsPerMeter);
    std::fprintf(out, "icons[%d].bmih.biYPelsPerMeter = %d\n", n, h.biYPelsPerMeter);
    std::fprintf(out, "icons[%d].bmih.biClrUsed = %d\n", n, as_signed(h.biClrUsed));
    std::fprintf(out, "icons[%d].bmih.biClrImportant = %d\n", n, as_signed(h.biClrImportant));
}

void dump_palette(std::FILE *out, int n, const Palette &palette) {
    std::fprintf(out, "\ndump of icons[%d].palette", n);
    for (int32_t i = 0; i < palette.count; ++i) {
        const PaletteEntry &e = palette.entries[i];
        std::fprintf(out, "\nicons[%d].palette[%d]\t", n, i);
        uint8_t raw[iconlib::ico::kPaletteEntrySize];
        iconlib::ico::encode_palette_entry(e, raw);
        dump_bytes(out, raw, static_cast<int>(sizeof raw), 0);
        std::fprintf(out, "\tRGB = (%d, %d, %d)", e.red, e.green, e.blue);
    }
}

// The grid keeps the directory entry's size, ih.Width columns by ih.Height
// rows, even where the matrix is smaller: such cells show as "   ?" and are
// never read.
void dump_pixels(std::FILE *out, const IconImage &image) {
    const PixelMatrix &m = image.pixel;
    const PaletteEntry black = {0, 0, 0, 0};
    const int32_t transparent = ~palette_nearest(image.palette, black);
    std::fprintf(out, "\n\ndump of icons[%d].pixel", image.index);
    for (int y = image.ih.Height - 1; y >= 0; --y) {
        std::fputc('\n', out);
        for (int x = 0; x < image.ih.Width; ++x) {
            if (m.cols == nullptr || x >= m.width || y >= m.height) {
                std::fputs("   ?", out);
                continue;
            }
            const int32_t v = m.cols[x][y];
            if (v >= 0)
                std::fprintf(out, "  %2x", static_cast<unsigned>(v));
            else if (v == transparent)
                std::fputs("   .", out);
            else
                std::fprintf(out, " ~%2x", static_cast<unsigned>(~v));
        }
    }
}

}  // namespace

extern "C" void dump_bytes(FILE *stream, const uint8_t *bytes, int count, int per_line) {
    for (int i = 0; i < count; ++i) {
        const char separator = (per_line != 0 && i % per_line == 0) ? '\n' : ' ';
        std::fprintf(stream, "%c%.2x", separator, bytes[i]);
    }
}

extern "C" void icon_dump(const IconDocument *document, FILE *stream) {
    const IconFileHeader &nh = document->nh;
    std::fputs("nh dump", stream);
    uint8_t raw[ICO_FILE_HEADER_SIZE];
    iconlib::ico::encode_file_header(nh, raw);
    dump_bytes(stream, raw, ICO_FILE_HEADER_SIZE, 8);
    std::fprintf(stream, "\nnh.Reserved = %d\nnh.ResType = %d\nnh.ResCount = %d\n", nh.Reserved,
                 nh.ResType, nh.ResCount);
    for (const IconImage *image = document->head.next; iconlib::is_list_image(image);
         image = image->next) {
        dump_dir_entry(stream, image->index, image->ih);
        dump_bitmap_header(stream, image->index, image->bmih);
        dump_palette(stream, image->index, image->palette);
        dump_pixels(stream, *image);
    }
}
