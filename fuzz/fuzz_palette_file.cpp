// Fuzz target for palette_file_read: any bytes as a palette file. A palette
// that reads is written back, read again and compared.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "iconlib.h"

namespace {
struct Scratch {
    std::string in, out;
    Scratch() {
        char tmpl[] = "/tmp/fuzz_palette_file-XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0) std::abort();
        close(fd);
        in = tmpl;
        out = in + ".out.pal";
    }
    ~Scratch() {
        unlink(in.c_str());
        unlink(out.c_str());
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Scratch scratch;
    FILE *f = std::fopen(scratch.in.c_str(), "wb");
    if (f == nullptr) return 0;
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    Palette p = palette_file_read(scratch.in.c_str());
    if (p.count < 0 || p.count > 256 || (p.count == 0) != (p.entries == nullptr)) std::abort();
    if (p.count > 0) {
        if (palette_file_write(scratch.out.c_str(), p) != 1) std::abort();
        Palette q = palette_file_read(scratch.out.c_str());
        if (q.count != p.count ||
            std::memcmp(q.entries, p.entries, sizeof(PaletteEntry) * std::size_t(p.count)) != 0)
            std::abort();
        palette_free(q);
    }
    palette_free(p);
    return 0;
}
