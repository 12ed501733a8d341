// iconconv create --sizes: one image per listed size, each from an input
// picture of exactly that size or, failing one, resized from the largest.
#include <cstring>

#include "iconconv.hpp"

namespace iconconv {

namespace {

// The sizes a desktop icon and a favicon are looked up at: the small ones
// for lists, title bars and browser tabs, 256 for large views.
constexpr int32_t kDefaultSizes[] = {16, 24, 32, 48, 64, 256};

constexpr int kChannels = 4;

std::size_t picture_bytes(int32_t width, int32_t height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kChannels;
}

}  // namespace

std::optional<std::vector<int32_t>> parse_sizes(const std::string &text, std::string *error,
                                                bool allow_large) {
    const int32_t max_side = allow_large ? kMaxLargeEntrySide : kMaxEntrySide;
    if (text == "default")
        return std::vector<int32_t>(std::begin(kDefaultSizes), std::end(kDefaultSizes));
    if (text.empty()) {
        *error = "--sizes takes a list of sides such as 16,32,48 (or default), not an empty one";
        return std::nullopt;
    }
    std::vector<int32_t> sizes;
    bool seen[kMaxLargeEntrySide + 1] = {};
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos) {
            *error = "--sizes takes sides of 1 to " + std::to_string(max_side) +
                     " separated by commas, not '" + item + "' in '" + text + "'";
            return std::nullopt;
        }
        int32_t side = 0;  // saturates past the largest side, however long the item
        for (char digit : item) side = side > max_side ? side : side * 10 + (digit - '0');
        if (side < 1 || side > max_side) {
            *error = "--sizes: a side is 1 to " + std::to_string(max_side) + ", not " + item;
            // Windows skips the larger entries that other readers show.
            if (!allow_large && side > kMaxEntrySide && side <= kMaxLargeEntrySide)
                *error += " (an ICO entry past 256 is skipped by Windows; --allow-large makes it)";
            return std::nullopt;
        }
        if (seen[side]) {
            *error = "--sizes: " + item + " is listed twice";
            return std::nullopt;
        }
        seen[side] = true;
        sizes.push_back(side);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (sizes.size() > ICON_MAX_IMAGES) {
        *error = "--sizes: a file holds at most " + std::to_string(ICON_MAX_IMAGES) + " images, " +
                 std::to_string(sizes.size()) + " sizes given";
        return std::nullopt;
    }
    return sizes;
}

int sized_pictures(const std::vector<int32_t> &sizes, std::vector<Picture> *pictures,
                   std::vector<std::string> *names) {
    // The largest picture (by area; the first of equals) is the source of
    // every size that no picture has exactly.
    std::size_t largest = 0;
    for (std::size_t k = 1; k < pictures->size(); ++k)
        if (int64_t{(*pictures)[k].width} * (*pictures)[k].height >
            int64_t{(*pictures)[largest].width} * (*pictures)[largest].height)
            largest = k;
    // A picture that is not square is resized as if centred on a
    // transparent square, without storage for the square.
    // An SVG document is drawn at every size instead.
    for (std::size_t k = 0; k < pictures->size(); ++k)
        if (!(*pictures)[k].svg.empty()) {
            largest = k;
            break;
        }
    const Picture &big = (*pictures)[largest];

    std::vector<Picture> made(sizes.size());
    std::vector<std::string> made_names(sizes.size());
    for (std::size_t n = 0; n < sizes.size(); ++n) {
        const int32_t side = sizes[n];
        std::size_t exact = pictures->size();
        for (std::size_t k = 0; k < pictures->size() && exact == pictures->size(); ++k)
            if ((*pictures)[k].width == side && (*pictures)[k].height == side) exact = k;
        Picture &out = made[n];
        out.rgba.reset(static_cast<uint8_t *>(std::malloc(picture_bytes(side, side))));
        if (!out.rgba) return ICON_ERR_MEMORY;
        out.width = side;
        out.height = side;
        if (exact != pictures->size()) {
            std::memcpy(out.rgba.get(), (*pictures)[exact].rgba.get(), picture_bytes(side, side));
            made_names[n] = (*names)[exact];
            continue;
        }
        const int status = draw_picture(big, side, &out);
        if (status != ICON_OK) return status;
        made_names[n] = (*names)[largest];
    }
    *pictures = std::move(made);
    *names = std::move(made_names);
    return ICON_OK;
}

}  // namespace iconconv
