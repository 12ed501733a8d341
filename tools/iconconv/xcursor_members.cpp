// Xcursor files as members of list, extract and show: one member per file
// holding its images (members.hpp).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>

#include "animation.hpp"
#include "members.hpp"
#include "selection.hpp"
#include "xcursor.hpp"

namespace iconconv {

bool is_xcursor(const uint8_t *bytes, std::size_t size) {
    return xcursor::sniff(bytes, size);
}

// A file that cannot be read still returns ICON_OK: its failure becomes a member of its own,
// carrying the reader's status and text.
int split_xcursor(const std::string &file, const uint8_t *bytes, std::size_t size,
                  std::vector<Member> *members) {
    // Held by pointer so that the member takes over the whole vector below without any pixels
    // being copied.
    auto images = std::make_unique<std::vector<xcursor::Image>>();
    // Themes hold sizes past the 256 of an icon file; listing, extracting and
    // showing them needs none of an icon file's limits.
    const int status = xcursor::read(bytes, size, images.get(), xcursor::kMaxThemeSide);
    if (status != ICON_OK) {
        add_failed_member(members, file, file_stem(file), status,
                          reading_status_text(status, "Xcursor file"));
        return ICON_OK;
    }
    Member &member = members->emplace_back();
    member.label = file;
    member.stem = file_stem(file);
    member.xcursor = std::move(images);
    return ICON_OK;
}

// Gives one entry per image in the order of images, so a position in the result is also the
// image's position in the file.
std::vector<ImageFacts> xcursor_facts(const std::vector<xcursor::Image> &images) {
    std::vector<ImageFacts> facts;
    for (const xcursor::Image &x : images) {
        ImageFacts f;
        f.width = x.width;
        f.height = x.height;
        f.bits = 32;
        f.kind = "xcursor";
        f.cursor = true;
        facts.push_back(f);
    }
    return facts;
}

// chosen needs an entry for every image. Images passed over still advance index, so the number
// printed is the image's place in the file, not in the selection.
int list_xcursor(const Member &member, const std::vector<bool> &chosen) {
    const std::string shown = printable(member.label);
    std::size_t index = 0;
    for (const xcursor::Image &x : *member.xcursor) {
        if (!chosen[index]) {
            ++index;
            continue;
        }
        // The image chunk's size in the file, header plus four bytes a pixel: 32 x 32 gives 36 +
        // 4096 = 4132. The sum is 64-bit because a side may reach 32767, whose square would
        // overflow an int.
        const uint64_t bytes =
            36 + uint64_t{4} * static_cast<uint32_t>(x.width) * static_cast<uint32_t>(x.height);
        std::printf("%s\t%zu\txcursor\t%d\t%d\t32\t%u\t%u\t%llu\tok\t%u\t%u\n", shown.c_str(),
                    index++, x.width, x.height, x.xhot, x.yhot,
                    static_cast<unsigned long long>(bytes), x.nominal, x.delay_ms);
    }
    return 0;
}

int extract_xcursor(const Member &member, const std::string &dir, long index,
                    const std::vector<bool> &chosen) {
    const std::vector<xcursor::Image> &images = *member.xcursor;
    if (!holds_index(member.label, images.size(), index)) return 1;
    std::map<uint32_t, std::size_t> steps;  // per nominal size, the images so far
    for (std::size_t k = 0; k < images.size(); ++k) {
        const xcursor::Image &x = images[k];
        // Counted before the selection is tested, so a name does not depend on what else is
        // chosen: nominal sizes 24, 32, 24 end in -24-0, -32-0 and -24-1, and the third keeps
        // -24-1 when extracted alone.
        const std::size_t step = steps[x.nominal]++;
        if (!chosen[k]) continue;
        const std::string out = dir + member.stem + "-" + std::to_string(x.nominal) + "-" +
                                std::to_string(step) + ".png";
        // Cleared so that a value left by an earlier call cannot pass for this write's error.
        errno = 0;
        const int saved = icon_png_write_file(out.c_str(), x.rgba.data(), x.width, x.height);
        // The other pictures would go to the same place: the run stops.
        if (saved != ICON_OK) return write_failed(out, saved), kWriteFailed;
    }
    return 0;
}

// The pointers refer into images, so they hold only while that vector lives and is not resized. No
// images give an empty result.
std::vector<const xcursor::Image *> xcursor_largest_steps(
    const std::vector<xcursor::Image> &images) {
    uint32_t largest = 0;
    // The largest size may come late in the table, so it is found before any step is collected:
    // 24, 48, 48, 32 gives the two images of 48, in table order.
    for (const xcursor::Image &x : images) largest = std::max(largest, x.nominal);
    std::vector<const xcursor::Image *> steps;
    for (const xcursor::Image &x : images)
        if (x.nominal == largest) steps.push_back(&x);
    return steps;
}

}  // namespace iconconv
