#include "palette_search.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace iconlib {

namespace {

constexpr int kCellBits = 4;  // 16 cells along each channel
constexpr uint32_t kCells = 1u << (3 * kCellBits);
constexpr int kMemoBits = 12;
constexpr uint32_t kMemoSlots = 1u << kMemoBits;
// A cell whose candidates have not been looked for yet, and one whose
// candidates found no storage (its colours are searched in the whole
// palette).
constexpr uint16_t kUnbuilt = 0xFFFF;
constexpr uint16_t kWholePalette = 0xFFFE;
// No colour key (24 bits) has the top byte set.
constexpr uint32_t kNoKey = 0xFFFFFFFFu;

[[nodiscard]] uint32_t colour_key(PaletteEntry c) noexcept {
    return static_cast<uint32_t>(c.red) | static_cast<uint32_t>(c.green) << 8 |
           static_cast<uint32_t>(c.blue) << 16;
}

[[nodiscard]] int32_t squared(int32_t d) noexcept {
    return d * d;
}

}  // namespace

struct NearestColour::Tables {
    // The palette's channels, one array each, for the candidate search.
    int32_t red[PALETTE_MAX_COLOURS];
    int32_t green[PALETTE_MAX_COLOURS];
    int32_t blue[PALETTE_MAX_COLOURS];
    // Squared distances of every entry to the centre of the cell being built.
    int32_t distance[PALETTE_MAX_COLOURS];
    // Per cell: where its candidates start in the pool and how many there are
    // (or kUnbuilt / kWholePalette).
    uint32_t first[kCells];
    uint16_t count[kCells];
    // Colours already answered: key and index, one slot per hash.
    uint32_t memo_key[kMemoSlots];
    uint8_t memo_index[kMemoSlots];
};

NearestColour::NearestColour(Palette palette) noexcept
    : palette_(palette), tables_(nullptr), pool_(nullptr), pool_size_(0), pool_capacity_(0) {
    // Larger palettes (possible only through palette_resize) and empty ones
    // are searched by palette_nearest, whose answer for no entries is 0.
    if (palette.entries == nullptr || palette.count < 1 || palette.count > PALETTE_MAX_COLOURS)
        return;
    tables_ = static_cast<Tables *>(std::malloc(sizeof(Tables)));
    if (tables_ == nullptr) return;
    for (int32_t i = 0; i < palette.count; ++i) {
        tables_->red[i] = palette.entries[i].red;
        tables_->green[i] = palette.entries[i].green;
        tables_->blue[i] = palette.entries[i].blue;
    }
    std::memset(tables_->count, 0xFF, sizeof tables_->count);
    std::memset(tables_->memo_key, 0xFF, sizeof tables_->memo_key);
    static_assert(kUnbuilt == 0xFFFF && kNoKey == 0xFFFFFFFFu, "filled with all bits set");
}

NearestColour::~NearestColour() {
    std::free(pool_);
    std::free(tables_);
}

bool NearestColour::build_cell(uint32_t cell) noexcept {
    Tables &t = *tables_;
    const int32_t n = palette_.count;
    // In doubled coordinates the cell's colours 16k .. 16k + 15 become even
    // numbers 32k .. 32k + 30 and its centre the integer 32k + 15, so every
    // distance is an exact integer. Each colour of the cell then lies within
    // R = 15 sqrt(3) of the centre.
    const int32_t cr = static_cast<int32_t>(cell & 15u) * 32 + 15;
    const int32_t cg = static_cast<int32_t>((cell >> 4) & 15u) * 32 + 15;
    const int32_t cb = static_cast<int32_t>(cell >> 8) * 32 + 15;
    int32_t least = INT32_MAX;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t d =
            squared(2 * t.red[i] - cr) + squared(2 * t.green[i] - cg) + squared(2 * t.blue[i] - cb);
        t.distance[i] = d;
        least = d < least ? d : least;
    }
    // (|n - c| + 2R)^2, widened by one doubled unit against the rounding of
    // the square root: extra candidates cost a comparison, a missing one
    // would change an answer.
    const double reach = std::sqrt(static_cast<double>(least)) + 30.0 * std::sqrt(3.0) + 1.0;
    const auto bound = static_cast<int32_t>(reach * reach) + 1;

    uint32_t found = 0;
    for (int32_t i = 0; i < n; ++i) found += t.distance[i] <= bound ? 1u : 0u;
    if (pool_size_ + found > pool_capacity_) {
        uint32_t capacity = pool_capacity_ == 0 ? 1024u : pool_capacity_;
        while (capacity < pool_size_ + found) capacity *= 2;
        auto *grown = static_cast<uint32_t *>(std::realloc(pool_, capacity * sizeof(uint32_t)));
        if (grown == nullptr) return false;
        pool_ = grown;
        pool_capacity_ = capacity;
    }
    uint32_t *out = pool_ + pool_size_;
    for (int32_t i = 0; i < n; ++i) {
        if (t.distance[i] > bound) continue;
        *out++ = static_cast<uint32_t>(t.red[i]) | static_cast<uint32_t>(t.green[i]) << 8 |
                 static_cast<uint32_t>(t.blue[i]) << 16 | static_cast<uint32_t>(i) << 24;
    }
    t.first[cell] = pool_size_;
    t.count[cell] = static_cast<uint16_t>(found);
    pool_size_ += found;
    return true;
}

int32_t NearestColour::nearest(PaletteEntry colour) noexcept {
    if (tables_ == nullptr) return palette_nearest(palette_, colour);
    Tables &t = *tables_;
    const uint32_t key = colour_key(colour);
    const uint32_t slot = (key * 2654435761u) >> (32 - kMemoBits);
    if (t.memo_key[slot] == key) return t.memo_index[slot];

    const uint32_t cell = static_cast<uint32_t>(colour.red >> 4) |
                          static_cast<uint32_t>(colour.green >> 4) << 4 |
                          static_cast<uint32_t>(colour.blue >> 4) << 8;
    if (t.count[cell] == kUnbuilt && !build_cell(cell)) t.count[cell] = kWholePalette;
    int32_t best;
    if (t.count[cell] == kWholePalette) {
        best = palette_nearest(palette_, colour);
    } else {
        const uint32_t *candidate = pool_ + t.first[cell];
        const uint32_t *end = candidate + t.count[cell];
        int32_t best_distance = INT32_MAX;
        best = 0;
        for (; candidate != end; ++candidate) {
            const uint32_t v = *candidate;
            const int32_t d = squared(static_cast<int32_t>(v & 0xFFu) - colour.red) +
                              squared(static_cast<int32_t>((v >> 8) & 0xFFu) - colour.green) +
                              squared(static_cast<int32_t>((v >> 16) & 0xFFu) - colour.blue);
            if (d < best_distance) {
                best_distance = d;
                best = static_cast<int32_t>(v >> 24);
            }
        }
    }
    t.memo_key[slot] = key;
    t.memo_index[slot] = static_cast<uint8_t>(best);
    return best;
}

}  // namespace iconlib
