// iconconv list [SELECTION] FILE...: one tab-separated line per image.
#include <cstdio>

#include "animation.hpp"
#include "iconconv.hpp"
#include "members.hpp"
#include "selection.hpp"

namespace iconconv {

// Turns the arguments into options, a selection and a list of files, then prints a row for each
// chosen image. The arguments are parsed to the end before a file is opened, so a usage error
// comes before any row. Each file goes through for_each_member, whose callback takes one of three
// paths: Xcursor images, Apple chunks, or the images of a loaded document. A failure is kept in
// result while the remaining files are still listed.
int run_list(const std::vector<std::string> &args) {
    std::vector<std::string> files;
    bool steps = false;
    Selection selection;
    // The loop header leaves i alone: --steps steps over itself, and the helpers are given &i to
    // move it past what they consume.
    for (std::size_t i = 0; i < args.size();) {
        std::string value, error;
        if (args[i] == "--steps") {
            steps = true;
            ++i;
            continue;
        }
        if (take_selection(args, &i, &selection, &error)) {
            if (!error.empty()) return usage_error("list: " + error);
            continue;
        }
        if (take_option(args, &i, "--index", "-i", &value, &error)) {
            if (!error.empty()) return usage_error("list: " + error);
            if (!parse_index(value, &selection.index, &error)) return usage_error("list: " + error);
            continue;
        }
        if (!take_operand(args, &i, "list", &files)) return 1;
    }
    if (files.empty()) return usage_error("list: no FILE given");
    if (steps) {
        // Tested after the loop, so the clash is caught whichever option came first.
        if (selection.narrows() || selection.index >= 0)
            return usage_error("list: --steps lists an animation's steps, not images");
        return list_steps(files);
    }

    int result = 0;
    std::size_t listed = 0;
    for (const std::string &file : files) {
        result |= for_each_member(file, [&](const Member &member) {
            if (member.xcursor) {
                const std::vector<bool> chosen = selection.choose(xcursor_facts(*member.xcursor));
                // The 1 marks this member as failed; for_each_member still goes on to the next
                // one.
                if (!holds_index(member.label, chosen.size(), selection.index)) return 1;
                for (const bool c : chosen) listed += c ? 1 : 0;
                return list_xcursor(member, chosen);
            }
            if (member.apple) {
                const std::vector<bool> chosen = selection.choose(apple_facts(*member.apple));
                if (!holds_index(member.label, chosen.size(), selection.index)) return 1;
                for (const bool c : chosen) listed += c ? 1 : 0;
                return list_apple_icon(member.label, *member.apple, chosen);
            }
            const std::vector<IconImage *> images = member.document->images();
            if (!holds_index(member.label, images.size(), selection.index)) return 1;
            const std::vector<bool> chosen = selection.choose(document_facts(member.document->doc));
            const bool cursor = member.document->doc.nh.ResType == kResTypeCursor;
            // A tab or a line break in the name would also break the line apart.
            const std::string shown = printable(member.label);
            for (std::size_t index = 0; index < images.size(); ++index) {
                // Skipped images keep their numbers: when only the last of three is chosen, its
                // row shows index 2, not 0.
                if (!chosen[index]) continue;
                const IconImage *image = images[index];
                const IconSize size = icon_picture_size(image);
                std::printf("%s\t%zu\t%s\t%d\t%d\t%d\t%u\t%u\t%u\t%s\n", shown.c_str(), index,
                            kind_name(icon_kind(image)), size.width, size.height,
                            icon_picture_bits(image), cursor ? image->ih.hs.x : 0u,
                            cursor ? image->ih.hs.y : 0u, image->ih.BytesInRes,
                            icon_status_text(image->status));
                ++listed;
            }
            return 0;
        });
    }
    // listed runs across all files, so one match anywhere is enough to avoid the message.
    if (selection.narrows() && listed == 0) result |= say_nothing_chosen();
    // The single | evaluates both sides, so output is flushed even when result is already 1.
    return flush_output() | result;
}

}  // namespace iconconv
