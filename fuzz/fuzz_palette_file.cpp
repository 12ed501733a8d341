// Fuzz target for palette_file_read: any bytes as a palette file. A palette
// that reads is written back, read again and compared.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_scratch.hpp"
#include "iconlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static FuzzScratch scratch("fuzz_palette_file", ".out.pal");
    if (!scratch.write_input(data, size)) return 0;

    Palette p = palette_file_read(scratch.in());
    if (p.count < 0 || p.count > 256 || (p.count == 0) != (p.entries == nullptr)) std::abort();
    if (p.count > 0) {
        if (palette_file_write(scratch.out(), p) != 1) std::abort();
        Palette q = palette_file_read(scratch.out());
        if (q.count != p.count ||
            std::memcmp(q.entries, p.entries, sizeof(PaletteEntry) * std::size_t(p.count)) != 0)
            std::abort();
        palette_free(q);
    }
    palette_free(p);
    return 0;
}
