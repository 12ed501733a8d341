// iconconv extract [-o DIR] [-i N] [SELECTION] FILE...: one PNG file per
// chosen image (selection.hpp), named DIR/NAME-INDEX-WIDTHxHEIGHT.png after
// the icon file's name; with --groups, each icon and cursor group of a
// program whole (programs.cpp); with --frames, each frame of an animated
// cursor whole.
#include <cerrno>
#include <map>
#include <utility>

#include "animation.hpp"
#include "iconconv.hpp"
#include "members.hpp"
#include "selection.hpp"

namespace iconconv {

namespace {

// Writes the pictures of one member's images that the selection chooses
// (*chosen_count counts them): 0, or 1 having said why on standard error
// (kWriteFailed when a picture could not be written: the run stops there).
int extract_member(const Member &member, const Source &source, const std::string &dir,
                   const Selection &selection, std::map<std::string, Source> *written,
                   std::size_t *chosen_count) {
    const std::vector<IconImage *> images = member.document->images();
    if (!holds_index(member.label, images.size(), selection.index)) return 1;
    const std::vector<bool> chosen = selection.choose(document_facts(member.document->doc));
    const std::string &file = member.label;
    int result = 0;
    for (std::size_t index = 0; index < images.size(); ++index) {
        if (!chosen[index]) continue;
        ++*chosen_count;
        const std::string which = "image " + std::to_string(index);
        // A whole PNG entry of plain RGBA rows is a .png file as it
        // stands: a check that it decodes whole is enough, without
        // decoding its picture (the picture's size comes from its header).
        const IconImage *image = images[index];
        const IconSize size = icon_picture_size(image);
        const bool as_stored =
            image->status == ICON_OK && icon_kind(image) == ICON_KIND_PNG &&
            png_writable_as_stored(image->kept.bytes, image->kept.size, size.width, size.height);
        Picture picture;
        if (as_stored) {
            picture.width = size.width;
            picture.height = size.height;
        } else if (!picture_to_write(file, which, render(image, &picture), &result)) {
            continue;
        }
        const std::string out = dir + member.stem + "-" + std::to_string(index) + "-" +
                                std::to_string(picture.width) + "x" +
                                std::to_string(picture.height) + ".png";
        const auto earlier = written->find(out);
        if (earlier != written->end() && !earlier->second.same_file(source)) {
            complain(file, which + ": " + out + " was already written from " +
                               earlier->second.name + " in this run, skipped");
            result = 1;
            continue;
        }
        errno = 0;
        const int saved =
            as_stored ? icon_png_write_stream(out.c_str(), image->kept.bytes, image->kept.size)
                      : icon_png_write_file(out.c_str(), picture.rgba.get(), picture.width,
                                            picture.height);
        if (saved != ICON_OK) return write_failed(out, saved), kWriteFailed;
        written->emplace(out, source);
    }
    return result;
}

// extract --frames: each frame of each animated cursor as the file it is
// stored as, DIR/BASE-F.cur or .ico by the frame's own header (a frame that
// says neither, which the loader refuses, goes out as .cur, the kind an
// animated cursor's frames are). The bytes are the file's icon chunk whole,
// also for a frame the loader could not read (said, and the run fails).
int extract_frames(const std::vector<std::string> &files, const std::string &dir) {
    int result = 0;
    std::map<std::string, std::string> written;  // output name, the file it came from
    for (const std::string &file : files) {
        std::vector<uint8_t> bytes;
        if (!read_whole(file, &bytes)) {
            result = 1;
            continue;
        }
        if (!is_animation(bytes.data(), bytes.size())) {
            complain(file, "not an animated cursor (--frames takes .ani files)");
            result = 1;
            continue;
        }
        Animation animation;
        if (!load_animation(file, bytes, &animation)) {
            result = 1;
            continue;
        }
        const std::string base = file_stem(file);
        for (uint32_t f = 0; f < animation.a.frame_count; ++f) {
            const IconAniFrame &frame = animation.a.frames[f];
            const IconData &stored = frame.stored;
            // The file header's second word: 1 an icon file, 2 a cursor file.
            const bool icon = stored.size >= 4 && stored.bytes[2] == 1 && stored.bytes[3] == 0;
            const std::string out = dir + base + "-" + std::to_string(f) + (icon ? ".ico" : ".cur");
            const std::string label = file + ":" + std::to_string(f);
            const auto earlier = written.find(out);
            if (earlier != written.end()) {
                complain(label, out + " was already written from " + earlier->second +
                                    " in this run, skipped");
                result = 1;
                continue;
            }
            errno = 0;
            const int saved = write_file_atomically(out, stored.bytes, stored.size);
            if (saved != ICON_OK) return write_failed(out, saved);
            written.emplace(out, label);
            if (frame.status != ICON_OK) {
                complain(label,
                         std::string(icon_status_text(frame.status)) + ", written as stored");
                result = 1;
            }
        }
    }
    return result;
}

}  // namespace

int run_extract(const std::vector<std::string> &args) {
    std::string dir = ".";
    Selection selection;
    bool groups = false;
    bool frames = false;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size();) {
        std::string value, error;
        if (args[i] == "--groups") {
            groups = true;
            ++i;
            continue;
        }
        if (args[i] == "--frames") {
            frames = true;
            ++i;
            continue;
        }
        if (take_option(args, &i, "--output", "-o", &value, &error)) {
            if (!error.empty()) return usage_error("extract: " + error);
            if (value.empty()) return usage_error("extract: -o needs a directory");
            dir = value;
            continue;
        }
        if (take_option(args, &i, "--index", "-i", &value, &error)) {
            if (!error.empty()) return usage_error("extract: " + error);
            if (!parse_index(value, &selection.index, &error))
                return usage_error("extract: " + error);
            continue;
        }
        if (take_selection(args, &i, &selection, &error)) {
            if (!error.empty()) return usage_error("extract: " + error);
            continue;
        }
        if (!take_operand(args, &i, "extract", &files)) return 1;
    }
    if (files.empty()) return usage_error("extract: no FILE given");
    if (dir.back() != '/') dir += '/';
    if (groups && frames)
        return usage_error("extract: --groups is for programs, --frames for animated cursors");
    if (groups || frames) {
        const std::string whole =
            frames ? "--frames writes whole frames" : "--groups writes whole groups";
        if (selection.index >= 0) return usage_error("extract: " + whole + ", not -i N");
        if (selection.narrows())
            return usage_error("extract: " + whole + ", not a selection of images");
        return frames ? extract_frames(files, dir) : extract_groups(files, dir);
    }

    int result = 0;
    std::size_t chosen = 0;
    std::map<std::string, Source> written;
    for (const std::string &file : files) {
        const Source source = source_of(file);
        result |= for_each_member(file, [&](const Member &member) {
            // A picture that could not be written ends the run: the others
            // would go to the same place.
            if ((result & kWriteFailed) != 0) return 0;
            int done = 0;
            if (member.xcursor) {
                const std::vector<bool> which = selection.choose(xcursor_facts(*member.xcursor));
                for (const bool c : which) chosen += c ? 1 : 0;
                done = extract_xcursor(member, dir, selection.index, which);
            } else if (member.apple) {
                const std::vector<bool> which = selection.choose(apple_facts(*member.apple));
                for (const bool c : which) chosen += c ? 1 : 0;
                done = extract_apple_icon(member.label, *member.apple, dir, member.stem,
                                          selection.index, which);
            } else {
                done = extract_member(member, source, dir, selection, &written, &chosen);
            }
            result |= done;
            return done;
        });
        if ((result & kWriteFailed) != 0) break;
    }
    if (selection.narrows() && chosen == 0) result |= say_nothing_chosen();
    return result != 0 ? 1 : 0;
}

}  // namespace iconconv
