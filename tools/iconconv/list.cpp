// iconconv list FILE...: one tab-separated line per image.
#include <cstdio>

#include "animation.hpp"
#include "iconconv.hpp"
#include "members.hpp"

namespace iconconv {

int run_list(const std::vector<std::string> &args) {
    std::vector<std::string> files;
    bool steps = false;
    for (std::size_t i = 0; i < args.size();) {
        if (args[i] == "--steps") {
            steps = true;
            ++i;
            continue;
        }
        if (!take_operand(args, &i, "list", &files)) return 1;
    }
    if (files.empty()) return usage_error("list: no FILE given");
    if (steps) return list_steps(files);

    int result = 0;
    for (const std::string &file : files) {
        result |= for_each_member(file, [](const Member &member) {
            if (member.apple) return list_apple_icon(member.label, *member.apple);
            if (member.xcursor) return list_xcursor(member);
            const bool cursor = member.document->doc.nh.ResType == kResTypeCursor;
            // A tab or a line break in the name would also break the line apart.
            const std::string shown = printable(member.label);
            int index = 0;
            for (const IconImage *image : member.document->images()) {
                const IconSize size = icon_picture_size(image);
                std::printf("%s\t%d\t%s\t%d\t%d\t%d\t%u\t%u\t%u\t%s\n", shown.c_str(), index,
                            kind_name(icon_kind(image)), size.width, size.height,
                            icon_picture_bits(image), cursor ? image->ih.hs.x : 0u,
                            cursor ? image->ih.hs.y : 0u, image->ih.BytesInRes,
                            icon_status_text(image->status));
                ++index;
            }
            return 0;
        });
    }
    return flush_output() | result;
}

}  // namespace iconconv
