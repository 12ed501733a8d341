// Which images list and extract work on: see selection.hpp.
#include "selection.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace iconconv {

namespace {

// A whole decimal number 0 to INT32_MAX, nothing else.
bool parse_count(const std::string &text, int32_t *value) {
    // strtoll on its own would skip leading spaces and take a sign, so the first character must
    // already be a digit: " 5", "+5" and "-5" are refused here, as is an empty text.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    errno = 0;
    char *end = nullptr;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    // Three failures are caught: a number too large for long long (errno), trailing text as in
    // "16px" (end stops at the p), and a value that fits long long but not int32_t. *value is
    // written only after all three pass.
    if (errno != 0 || *end != '\0' || n > INT32_MAX) return false;
    *value = static_cast<int32_t>(n);
    return true;
}

// N, or MIN-MAX with MIN no larger than MAX.
bool parse_range(const std::string &text, Selection::Range *range) {
    // The split is at the first dash. "16-48" gives 16 and 48; "-16" and "16-" leave one side
    // empty, and "16-32-48" leaves "32-48" as the upper side, all of which parse_count refuses.
    const std::size_t dash = text.find('-');
    int32_t low = 0, high = 0;
    if (dash == std::string::npos) {
        if (!parse_count(text, &low)) return false;
        high = low;
    } else if (!parse_count(text.substr(0, dash), &low) ||
               !parse_count(text.substr(dash + 1), &high) || low > high) {
        return false;
    }
    *range = Selection::Range{true, low, high};
    return true;
}

int64_t area(const ImageFacts &f) {
    // Widened before multiplying: 65536 by 65536 is already past int32_t.
    return int64_t{f.width} * f.height;
}

}  // namespace

// The index is left out on purpose: with -i alone choose() skips its picture test, so an image
// without a readable picture can still be picked.
bool Selection::narrows() const {
    return width.set || height.set || bits || colours || !kind.empty() || cursor || largest;
}

// Works in two passes: the first marks what passes the index and the filters, the second, for
// --largest, reduces the marks to one. The result has one entry per image, and an index past the
// end leaves them all false.
std::vector<bool> Selection::choose(const std::vector<ImageFacts> &images) const {
    std::vector<bool> chosen(images.size(), false);
    const bool narrowing = narrows();
    for (std::size_t k = 0; k < images.size(); ++k) {
        const ImageFacts &f = images[k];
        if (index >= 0 && static_cast<long>(k) != index) continue;
        // Without a selection every image is taken (what holds no picture is
        // the command's to skip); a selection looks at pictures only.
        if (narrowing && (!f.picture || !width.holds(f.width) || !height.holds(f.height) ||
                          (bits && f.bits != *bits) || (colours && f.colours != *colours) ||
                          (!kind.empty() && f.kind != kind) || (cursor && f.cursor != *cursor)))
            continue;
        chosen[k] = true;
    }
    if (!largest) return chosen;
    // Of those, the largest picture, the deepest among equals, the first of
    // the file among those; an image with no readable picture is never it.
    std::size_t best = images.size();
    for (std::size_t k = 0; k < images.size(); ++k) {
        if (!chosen[k] || area(images[k]) == 0) continue;
        // Both comparisons are strict, so a full tie keeps the earlier image. With 32x32 at 4
        // bits, 32x32 at 32 bits and another 32x32 at 32 bits, best moves from 0 to 1 and stays
        // there.
        if (best == images.size() || area(images[k]) > area(images[best]) ||
            (area(images[k]) == area(images[best]) && images[k].bits > images[best].bits))
            best = k;
    }
    // If no marked image had an area, best is still images.size(), which no k equals, so every
    // mark is cleared.
    for (std::size_t k = 0; k < images.size(); ++k) chosen[k] = k == best;
    return chosen;
}

// A bad value still returns true, since the option was recognised; callers have to look at *error
// as well as the result.
bool take_selection(const std::vector<std::string> &args, std::size_t *i, Selection *selection,
                    std::string *error) {
    const std::string &arg = args[*i];
    const struct {
        const char *name;
        std::optional<bool> cursor;
    } kFlags[] = {{"--icon", false}, {"--cursor", true}};
    for (const auto &flag : kFlags) {
        if (arg != flag.name) continue;
        // Repeating the same flag is harmless; only the opposite one is an error.
        if (selection->cursor && *selection->cursor != *flag.cursor)
            *error = "--icon and --cursor exclude each other";
        selection->cursor = flag.cursor;
        ++*i;
        return true;
    }
    if (arg == "--largest") {
        selection->largest = true;
        ++*i;
        return true;
    }
    std::string value;
    for (const char *name : {"--width", "--height"}) {
        if (!take_option(args, i, name, nullptr, &value, error)) continue;
        // name[2] is the first letter after the two dashes, enough to tell width from height.
        Selection::Range &range = name[2] == 'w' ? selection->width : selection->height;
        // A message already set by take_option is kept, and the value is then not parsed.
        if (error->empty() && !parse_range(value, &range))
            *error = std::string(name) + " takes a side N or a range MIN-MAX, not '" + value + "'";
        return true;
    }
    for (const char *name : {"--bits", "--colours", "--colors"}) {
        if (!take_option(args, i, name, nullptr, &value, error)) continue;
        // Zero is a real filter, because choose() tests whether the optional is set: --colours 0
        // picks pictures without a colour table.
        int32_t n = 0;
        if (error->empty() && !parse_count(value, &n))
            *error = std::string(name) + " takes a number, not '" + value + "'";
        (name[2] == 'b' ? selection->bits : selection->colours) = n;
        return true;
    }
    if (take_option(args, i, "--kind", nullptr, &value, error)) {
        if (error->empty() && value != "palette" && value != "bitmap" && value != "png")
            *error = "--kind takes palette, bitmap or png, not '" + value + "'";
        selection->kind = value;
        return true;
    }
    return false;
}

std::vector<ImageFacts> document_facts(const IconDocument &document) {
    std::vector<ImageFacts> facts;
    const bool cursor = document.nh.ResType == kResTypeCursor;
    // The list is circular with head as its sentinel, so the walk ends on returning to head; the
    // null test covers links that were never set.
    for (const IconImage *image = document.head.next; image != nullptr && image != &document.head;
         image = image->next) {
        ImageFacts f;
        const IconSize size = icon_picture_size(image);
        f.width = size.width;
        f.height = size.height;
        f.bits = icon_picture_bits(image);
        const int32_t kind = icon_kind(image);
        f.kind = kind_name(kind);
        // A biClrUsed of zero, or one too large for int32_t, falls back to the full table for the
        // depth: 4 bits give 16 entries, 8 bits give 256. Deeper bitmaps keep colours at 0.
        if (kind == ICON_KIND_BITMAP && f.bits >= 1 && f.bits <= 8)
            f.colours = image->bmih.biClrUsed != 0 && image->bmih.biClrUsed <= INT32_MAX
                            ? static_cast<int32_t>(image->bmih.biClrUsed)
                            : int32_t{1} << f.bits;
        else if (kind == ICON_KIND_PALETTE)
            f.colours = image->palette.count;
        f.cursor = cursor;
        f.picture = size.width > 0 && size.height > 0;
        facts.push_back(std::move(f));
    }
    return facts;
}

int say_nothing_chosen() {
    std::fputs("iconconv: no image matches the selection\n", stderr);
    return 1;
}

}  // namespace iconconv
