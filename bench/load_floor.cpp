// iconlib_load_floor [--pages] FILE: the least a load of FILE must do, for
// timing beside iconlib_load_once. It reads the whole file through stdio, as
// the reader does, and gives every image of the directory its pixel matrix
// (a column array and a zero-filled block of width x height 32-bit values),
// writing every cell once, as any load must. With --pages it writes only one
// cell per page instead: the first touch that makes the kernel supply the
// memory, and nothing more. It decodes nothing and checks nothing.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
    const bool pages = argc > 2 && std::strcmp(argv[1], "--pages") == 0;
    if (argc < 2 || (argc > 2 && !pages)) {
        std::fputs("usage: iconlib_load_floor [--pages] FILE\n", stderr);
        return 2;
    }
    std::FILE *file = std::fopen(argv[argc - 1], "rb");
    if (file == nullptr) return 1;
    static unsigned char buffer[1 << 16];
    std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    const std::size_t head = got;
    unsigned char directory[6 + 126 * 16] = {};
    for (std::size_t i = 0; i < sizeof directory && i < head; ++i) directory[i] = buffer[i];
    while (got == sizeof buffer) got = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);

    const int count = directory[4] | directory[5] << 8;
    const long page = sysconf(_SC_PAGESIZE);
    volatile int32_t sink = 0;
    for (int n = 0; n < count && n < 126; ++n) {
        const unsigned char *entry = directory + 6 + 16 * n;
        const std::size_t width = entry[0] != 0 ? entry[0] : 256;
        const std::size_t height = entry[1] != 0 ? entry[1] : 256;
        auto **cols = static_cast<int32_t **>(std::calloc(width, sizeof(int32_t *)));
        auto *block = static_cast<int32_t *>(std::calloc(width * height, sizeof(int32_t)));
        if (cols == nullptr || block == nullptr) return 1;
        for (std::size_t x = 0; x < width; ++x) cols[x] = block + x * height;
        const std::size_t step = pages ? static_cast<std::size_t>(page) / sizeof(int32_t) : 1;
        for (std::size_t i = 0; i < width * height; i += step) block[i] = static_cast<int32_t>(i);
        sink = sink + cols[width - 1][height - 1];
    }
    return 0;
}
