#include "palette_search.hpp"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace iconlib {

namespace {

constexpr int kCellBits = 4;  // 16 cells along each channel
constexpr uint32_t kCells = 1u << (3 * kCellBits);
constexpr uint32_t kBlocks = kCells / 8;    // 2 x 2 x 2 cells each
constexpr uint32_t kRegions = kBlocks / 8;  // 2 x 2 x 2 blocks each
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
    // Every entry packed as a candidate (red, green, blue, index from the low
    // byte up), in index order.
    uint32_t packed[PALETTE_MAX_COLOURS];
    // Least squared distance to the box being built, per entry considered.
    int32_t reach[PALETTE_MAX_COLOURS];
    // Per block and region: where its candidates start in the pool and how
    // many there are; per cell, its first group and number of groups (see
    // groups_). Or kUnbuilt / kWholePalette.
    uint32_t first[kCells];
    uint16_t count[kCells];
    uint32_t block_first[kBlocks];
    uint16_t block_count[kBlocks];
    uint32_t region_first[kRegions];
    uint16_t region_count[kRegions];
    // Colours already answered: key and index, one slot per hash.
    uint32_t memo_key[kMemoSlots];
    uint8_t memo_index[kMemoSlots];
};

NearestColour::NearestColour(Palette palette) noexcept
    : palette_(palette),
      tables_(nullptr),
      pool_(nullptr),
      pool_size_(0),
      pool_capacity_(0),
      groups_(nullptr),
      groups_size_(0),
      groups_capacity_(0) {
    // Larger palettes (possible only through palette_resize) and empty ones
    // are searched by palette_nearest, whose answer for no entries is 0.
    if (palette.entries == nullptr || palette.count < 1 || palette.count > PALETTE_MAX_COLOURS)
        return;
    tables_ = static_cast<Tables *>(std::malloc(sizeof(Tables)));
    if (tables_ == nullptr) return;
    for (int32_t i = 0; i < palette.count; ++i)
        tables_->packed[i] = colour_key(palette.entries[i]) | static_cast<uint32_t>(i) << 24;
    std::memset(tables_->count, 0xFF, sizeof tables_->count);
    std::memset(tables_->block_count, 0xFF, sizeof tables_->block_count);
    std::memset(tables_->region_count, 0xFF, sizeof tables_->region_count);
    std::memset(tables_->memo_key, 0xFF, sizeof tables_->memo_key);
    static_assert(kUnbuilt == 0xFFFF && kNoKey == 0xFFFFFFFFu, "filled with all bits set");
}

NearestColour::~NearestColour() {
    std::free(groups_);
    std::free(pool_);
    std::free(tables_);
}

// The candidates for a box of colours: every entry whose least distance to
// the box is at most the least over all entries of their greatest distance
// to it. For a colour q of the box and its nearest entry e, |e - q| <=
// |e' - q| <= the greatest distance of e' for every entry e', and the least
// distance of e is at most |e - q|: so e (and every entry tied with it) is a
// candidate. All in exact integers.
bool NearestColour::select(bool from_pool, uint32_t from, uint32_t count, uint32_t cell_r,
                           uint32_t cell_g, uint32_t cell_b, int32_t side, uint32_t &first,
                           uint16_t &found) noexcept {
    Tables &t = *tables_;
    if (pool_capacity_ - pool_size_ < count) {
        uint32_t capacity = pool_capacity_ == 0 ? 4096u : pool_capacity_;
        while (capacity - pool_size_ < count) capacity *= 2;
        auto *grown = static_cast<uint32_t *>(std::realloc(pool_, capacity * sizeof(uint32_t)));
        if (grown == nullptr) return false;
        pool_ = grown;
        pool_capacity_ = capacity;
    }
    const uint32_t *source = from_pool ? pool_ + from : t.packed;
    const auto lr = static_cast<int32_t>(cell_r) * side;
    const auto lg = static_cast<int32_t>(cell_g) * side;
    const auto lb = static_cast<int32_t>(cell_b) * side;
    const int32_t top = side - 1, half = side / 2 - 1;
    int32_t bound = INT32_MAX;
    uint32_t k = 0;
#if defined(__SSE2__)
    // Four entries at a time, the same integers as the loop below. Every
    // offset and distance per channel lies within -255 .. 318, so red and
    // green go as two 16-bit halves of one lane and blue as the low half of
    // another, squared and summed in pairs by pmaddwd. Lane-wise, with m the
    // all-ones of a negative lane: min(d, 0) = d & m(d), max(d, 0) = d & ~m(d).
    {
        const __m128i low = _mm_set1_epi32(0xFF);
        const __m128i lo16 = _mm_set1_epi32(0xFFFF);
        const __m128i vlr = _mm_set1_epi32(lr), vlg = _mm_set1_epi32(lg), vlb = _mm_set1_epi32(lb);
        const __m128i vtop = _mm_set1_epi32(top), vhalf = _mm_set1_epi32(half);
        __m128i least = _mm_set1_epi32(INT32_MAX);
        const auto nearest_offset = [&](__m128i d) {
            const __m128i above = _mm_sub_epi32(d, vtop);
            return _mm_add_epi32(_mm_and_si128(d, _mm_srai_epi32(d, 31)),
                                 _mm_andnot_si128(_mm_srai_epi32(above, 31), above));
        };
        const auto farthest_offset = [&](__m128i d) {
            const __m128i beyond = _mm_cmpgt_epi32(d, vhalf);
            return _mm_or_si128(_mm_and_si128(beyond, d),
                                _mm_andnot_si128(beyond, _mm_sub_epi32(vtop, d)));
        };
        const auto squares = [&](__m128i r, __m128i g, __m128i b) {
            const __m128i rg = _mm_or_si128(_mm_and_si128(r, lo16), _mm_slli_epi32(g, 16));
            const __m128i b0 = _mm_and_si128(b, lo16);
            return _mm_add_epi32(_mm_madd_epi16(rg, rg), _mm_madd_epi16(b0, b0));
        };
        for (; k + 4 <= count; k += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + k));
            const __m128i r = _mm_sub_epi32(_mm_and_si128(v, low), vlr);
            const __m128i g = _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(v, 8), low), vlg);
            const __m128i b = _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(v, 16), low), vlb);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(t.reach + k),
                             squares(nearest_offset(r), nearest_offset(g), nearest_offset(b)));
            const __m128i far = squares(farthest_offset(r), farthest_offset(g), farthest_offset(b));
            const __m128i smaller = _mm_cmpgt_epi32(least, far);
            least = _mm_or_si128(_mm_and_si128(smaller, far), _mm_andnot_si128(smaller, least));
        }
        alignas(16) int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), least);
        for (const int32_t lane : lanes) bound = lane < bound ? lane : bound;
    }
#endif
    for (; k < count; ++k) {
        const uint32_t v = source[k];
        // Each channel's offset from the box's low edge, 0 .. top inside it.
        const int32_t r = static_cast<int32_t>(v & 0xFFu) - lr;
        const int32_t g = static_cast<int32_t>((v >> 8) & 0xFFu) - lg;
        const int32_t b = static_cast<int32_t>((v >> 16) & 0xFFu) - lb;
        // Least distance: below the box, r; above it, r - top; else 0.
        const int32_t nr = r < 0 ? r : (r > top ? r - top : 0);
        const int32_t ng = g < 0 ? g : (g > top ? g - top : 0);
        const int32_t nb = b < 0 ? b : (b > top ? b - top : 0);
        t.reach[k] = squared(nr) + squared(ng) + squared(nb);
        // Greatest distance: to the farther edge.
        const int32_t fr = r > half ? r : top - r;
        const int32_t fg = g > half ? g : top - g;
        const int32_t fb = b > half ? b : top - b;
        const int32_t far = squared(fr) + squared(fg) + squared(fb);
        bound = far < bound ? far : bound;
    }
    uint32_t *out = pool_ + pool_size_;
    uint32_t kept = 0;
    for (k = 0; k < count; ++k) {
        out[kept] = source[k];
        kept += t.reach[k] <= bound ? 1u : 0u;
    }
    first = pool_size_;
    found = static_cast<uint16_t>(kept);
    pool_size_ += kept;
    return true;
}

bool NearestColour::build_cell(uint32_t cell) noexcept {
    Tables &t = *tables_;
    const uint32_t r = cell & 15u, g = (cell >> 4) & 15u, b = cell >> 8;
    const uint32_t block = (r >> 1) | (g >> 1) << 3 | (b >> 1) << 6;
    const uint32_t region = (r >> 2) | (g >> 2) << 2 | (b >> 2) << 4;
    if (t.region_count[region] == kUnbuilt &&
        !select(false, 0, static_cast<uint32_t>(palette_.count), r >> 2, g >> 2, b >> 2, 64,
                t.region_first[region], t.region_count[region]))
        return false;
    if (t.block_count[block] == kUnbuilt &&
        !select(true, t.region_first[region], t.region_count[region], r >> 1, g >> 1, b >> 1, 32,
                t.block_first[block], t.block_count[block]))
        return false;
    uint32_t first = 0;
    uint16_t found = 0;
    if (!select(true, t.block_first[block], t.block_count[block], r, g, b, 16, first, found))
        return false;
    // The cell's candidates are searched for every colour that falls into
    // it, and never serve another selection: they move out of the pool into
    // groups of four laid out for the search (see nearest), the last group
    // filled up with copies of the last candidate, which change no least key.
    const uint32_t groups = (static_cast<uint32_t>(found) + 3u) / 4u;
    if (groups_capacity_ - groups_size_ < groups) {
        uint32_t capacity = groups_capacity_ == 0 ? 1024u : groups_capacity_;
        while (capacity - groups_size_ < groups) capacity *= 2;
        auto *grown =
            static_cast<uint32_t *>(std::realloc(groups_, capacity * 8u * sizeof(uint32_t)));
        if (grown == nullptr) {
            pool_size_ = first;
            return false;
        }
        groups_ = grown;
        groups_capacity_ = capacity;
    }
    uint32_t *out = groups_ + groups_size_ * 8u;
    for (uint32_t k = 0; k < groups * 4u; ++k) {
        const uint32_t v = pool_[first + (k < found ? k : found - 1u)];
        // Red and green as two 16-bit lanes; blue and the index as two more.
        out[(k / 4u) * 8u + k % 4u] = (v & 0xFFu) | ((v >> 8) & 0xFFu) << 16;
        out[(k / 4u) * 8u + 4u + k % 4u] = ((v >> 16) & 0xFFu) | (v >> 24) << 16;
    }
    pool_size_ = first;
    t.first[cell] = groups_size_;
    t.count[cell] = static_cast<uint16_t>(groups);
    groups_size_ += groups;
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
        // The least of distance x 256 + index: the least distance, and of
        // equal ones the lowest index, without a branch to mispredict.
        // Distances are below 2^18, so the key fits easily.
        const uint32_t *group = groups_ + t.first[cell] * 8u;
        const uint32_t *end = group + t.count[cell] * 8u;
#if defined(__SSE2__)
        // Four candidates at a time: the differences as 16-bit lanes, and
        // their squares summed in pairs into 32 bits (pmaddwd). The index
        // lane is multiplied by 0.
        const __m128i rg = _mm_set1_epi32(static_cast<int32_t>(colour.red) |
                                          static_cast<int32_t>(colour.green) << 16);
        const __m128i b0 = _mm_set1_epi32(static_cast<int32_t>(colour.blue));
        const __m128i low = _mm_set1_epi32(0xFFFF);
        __m128i least = _mm_set1_epi32(INT32_MAX);
        for (; group != end; group += 8) {
            const __m128i c_rg = _mm_loadu_si128(reinterpret_cast<const __m128i *>(group));
            const __m128i c_bi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(group + 4));
            const __m128i d_rg = _mm_sub_epi16(c_rg, rg);
            const __m128i d_bi = _mm_sub_epi16(c_bi, b0);
            const __m128i d = _mm_add_epi32(_mm_madd_epi16(d_rg, d_rg),
                                            _mm_madd_epi16(d_bi, _mm_and_si128(d_bi, low)));
            const __m128i key = _mm_or_si128(_mm_slli_epi32(d, 8), _mm_srli_epi32(c_bi, 16));
            const __m128i greater = _mm_cmpgt_epi32(least, key);
            least = _mm_or_si128(_mm_and_si128(greater, key), _mm_andnot_si128(greater, least));
        }
        alignas(16) int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), least);
        int32_t smallest = lanes[0];
        for (int32_t lane : lanes) smallest = lane < smallest ? lane : smallest;
        best = smallest & 0xFF;
#else
        int32_t least = INT32_MAX;
        for (; group != end; group += 8) {
            for (int k = 0; k < 4; ++k) {
                const uint32_t c_rg = group[k], c_bi = group[4 + k];
                const int32_t d = squared(static_cast<int32_t>(c_rg & 0xFFFFu) - colour.red) +
                                  squared(static_cast<int32_t>(c_rg >> 16) - colour.green) +
                                  squared(static_cast<int32_t>(c_bi & 0xFFFFu) - colour.blue);
                const int32_t key = d << 8 | static_cast<int32_t>(c_bi >> 16);
                least = key < least ? key : least;
            }
        }
        best = least & 0xFF;
#endif
    }
    t.memo_key[slot] = key;
    t.memo_index[slot] = static_cast<uint8_t>(best);
    return best;
}

}  // namespace iconlib
