// iconconv and animated PNG pictures: convert --to apng from an animated
// cursor, an Xcursor file or an icon or cursor file, and create --apng from
// pictures. An animated PNG plays in browsers, documentation and chat, so it
// is the preview of an animation outside a terminal.
//
// It holds one size: each step becomes one frame of the picture its frame
// has at that size (the size's best image: the most bits, the first of
// equals; for an Xcursor file the size's image of that step), shown for the
// step's time; a frame without an image of the size has its largest image
// drawn at it, as create --sizes draws. The default size is the largest any
// frame has.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "animation.hpp"
#include "iconconv.hpp"
#include "xcursor.hpp"

namespace iconconv {

namespace {

// A frame's pictures, by nominal size (a picture's longer side).
using SizedPictures = std::map<int32_t, Picture>;

// A step of the animated PNG: the frame it shows, and for how long
// (delay_num / delay_den seconds).
struct PngStep {
    std::size_t frame;
    uint32_t delay_num, delay_den;
};

// The jiffies of an animated cursor (1/60 s) and an Xcursor file's
// milliseconds, as fractions of a second.
constexpr uint32_t kJiffiesPerSecond = 60;
constexpr uint32_t kMsPerSecond = 1000;

Picture copy_picture(const uint8_t *rgba, int32_t width, int32_t height) {
    Picture p;
    const std::size_t bytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    p.rgba.reset(static_cast<uint8_t *>(std::malloc(bytes)));
    if (p.rgba) {
        std::memcpy(p.rgba.get(), rgba, bytes);
        p.width = width;
        p.height = height;
    }
    return p;
}

// The pictures of an icon or cursor document, the best image of each size.
bool document_pictures(const std::string &in, const std::string &which, const IconDocument *doc,
                       SizedPictures *out) {
    std::map<int32_t, int32_t> bits;
    int index = 0;
    for (const IconImage *image = doc->head.next; image != &doc->head;
         image = image->next, ++index) {
        Picture picture;
        const int rendered = render(image, &picture);
        if (rendered != ICON_OK) {
            complain(in, which + "image " + std::to_string(index) + ": " +
                             picture_status_text(rendered) + ", nothing written");
            return false;
        }
        const int32_t nominal = std::max(picture.width, picture.height);
        const int32_t depth = icon_picture_bits(image);
        const auto found = bits.find(nominal);
        if (found != bits.end() && found->second >= depth) continue;
        bits[nominal] = depth;
        (*out)[nominal] = std::move(picture);
    }
    if (out->empty()) {
        complain(in, which + "no image, nothing written");
        return false;
    }
    return true;
}

// Each frame's picture at size (0: the largest any frame has), into
// *pictures; false having said why.
bool pictures_at(const std::string &in, std::vector<SizedPictures> &frames, int32_t size,
                 std::vector<Picture> *pictures) {
    if (size == 0)
        for (const SizedPictures &f : frames) size = std::max(size, f.rbegin()->first);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        SizedPictures &f = frames[k];
        const auto found = f.find(size);
        if (found != f.end()) {
            pictures->push_back(std::move(found->second));
            continue;
        }
        Picture drawn;
        const int status = draw_picture(f.rbegin()->second, size, &drawn);
        if (status != ICON_OK) {
            complain(in, "frame " + std::to_string(k) + ": " + picture_status_text(status) +
                             ", nothing written");
            return false;
        }
        pictures->push_back(std::move(drawn));
    }
    // Pictures of one nominal size may still differ in their sides (a
    // cursor 32 wide and 24 high beside a square one): then every one is
    // drawn on the square of that size, centred.
    bool same = true;
    for (const Picture &p : *pictures)
        same = same && p.width == pictures->front().width && p.height == pictures->front().height;
    if (same) return true;
    for (Picture &p : *pictures) {
        if (p.width == size && p.height == size) continue;
        Picture drawn;
        const int status = draw_picture(p, size, &drawn);
        if (status != ICON_OK) {
            complain(in, picture_status_text(status) + ", nothing written");
            return false;
        }
        p = std::move(drawn);
    }
    return true;
}

// Writes the animated PNG of the pictures (all of one size) and steps.
int write_apng(const std::string &out, const std::vector<Picture> &pictures,
               const std::vector<PngStep> &steps) {
    std::vector<IconApngFrame> frames;
    frames.reserve(steps.size());
    for (const PngStep &s : steps)
        frames.push_back(IconApngFrame{pictures[s.frame].rgba.get(), s.delay_num, s.delay_den});
    uint8_t *png = nullptr;
    uint32_t size = 0;
    int status = icon_apng_encode(frames.data(), static_cast<uint32_t>(frames.size()),
                                  pictures.front().width, pictures.front().height, 0, &png, &size);
    if (status != ICON_OK) {
        complain(out, icon_status_text(status));
        return 1;
    }
    errno = 0;
    status = write_file_atomically(out, png, size);
    const int result = status == ICON_OK ? 0 : write_failed(out, status);
    std::free(png);
    return result;
}

// The animated PNG of an animation's steps; frames are checked here.
int animation_to_apng(const std::string &in, const IconAnimation &a, const std::string &out,
                      int32_t size) {
    std::vector<SizedPictures> frames(a.frame_count);
    for (uint32_t k = 0; k < a.frame_count; ++k) {
        const std::string which = "frame " + std::to_string(k) + ": ";
        if (a.frames[k].status != ICON_OK || a.frames[k].document == nullptr) {
            complain(in, which + icon_status_text(a.frames[k].status) + ", nothing written");
            return 1;
        }
        if (!document_pictures(in, which, a.frames[k].document, &frames[k])) return 1;
    }
    std::vector<Picture> pictures;
    if (!pictures_at(in, frames, size, &pictures)) return 1;
    std::vector<PngStep> steps;
    for (uint32_t s = 0; s < a.step_count; ++s)
        steps.push_back(PngStep{a.steps[s].frame, a.steps[s].jiffies, kJiffiesPerSecond});
    return write_apng(out, pictures, steps);
}

// The animated PNG of an Xcursor file: the images of one nominal size are
// its steps, each with its own delay.
int xcursor_to_apng(const std::string &in, const std::vector<uint8_t> &bytes,
                    const std::string &out, int32_t size) {
    std::vector<xcursor::Image> images;
    if (!load_xcursor(in, bytes, &images)) return 1;
    uint32_t chosen = 0;
    for (const xcursor::Image &image : images)
        if (size > 0 ? image.nominal == static_cast<uint32_t>(size) : image.nominal > chosen)
            chosen = image.nominal;
    // A size the file lacks is drawn from its largest.
    const bool drawn = chosen == 0;
    if (drawn)
        for (const xcursor::Image &image : images) chosen = std::max(chosen, image.nominal);
    std::vector<SizedPictures> frames;
    std::vector<PngStep> steps;
    for (const xcursor::Image &image : images) {
        if (image.nominal != chosen) continue;
        // The size's images may differ in their sides; the nominal size
        // names them, the longer side draws them.
        const int32_t side = std::max(image.width, image.height);
        frames.emplace_back();
        Picture p = copy_picture(image.rgba.data(), image.width, image.height);
        if (!p.rgba) {
            complain(in, icon_status_text(ICON_ERR_MEMORY));
            return 1;
        }
        frames.back()[drawn ? side : static_cast<int32_t>(chosen)] = std::move(p);
        steps.push_back(PngStep{frames.size() - 1, image.delay_ms, kMsPerSecond});
    }
    std::vector<Picture> pictures;
    if (!pictures_at(in, frames, drawn ? size : static_cast<int32_t>(chosen), &pictures)) return 1;
    return write_apng(out, pictures, steps);
}

// "N": a side of 1 to ICON_PNG_MAX_SIDE.
bool parse_side(const std::string &text, int32_t *side) {
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < 1 || value > ICON_PNG_MAX_SIDE) return false;
    *side = static_cast<int32_t>(value);
    return true;
}

}  // namespace

bool take_apng_size(const std::vector<std::string> &args, std::size_t *i, const char *command,
                    int32_t *size, int *result) {
    std::string value, error;
    if (!take_option(args, i, "--size", nullptr, &value, &error)) return false;
    if (!error.empty()) {
        *result = usage_error(std::string(command) + ": " + error);
    } else if (!parse_side(value, size)) {
        *result = usage_error(std::string(command) + ": --size takes a side of 1 to " +
                              std::to_string(ICON_PNG_MAX_SIDE) + ", not '" + value + "'");
    }
    return true;
}

int convert_to_apng(const std::string &in, const std::string &out, int32_t size) {
    std::vector<uint8_t> bytes;
    if (!read_whole(in, &bytes)) return 1;
    if (xcursor::sniff(bytes.data(), bytes.size())) return xcursor_to_apng(in, bytes, out, size);
    if (is_animation(bytes.data(), bytes.size())) {
        Animation animation;
        if (!load_animation(in, bytes, &animation)) return 1;
        return animation_to_apng(in, animation.a, out, size);
    }
    // An icon or cursor file: one frame, shown still.
    Document document(0);
    const int status = ico_load_memory(&document.doc, bytes.data(), bytes.size());
    if (status != ICON_OK) {
        complain(in, icon_status_text(status));
        return 1;
    }
    std::vector<SizedPictures> frames(1);
    std::vector<Picture> pictures;
    if (!document_pictures(in, "", &document.doc, &frames[0]) ||
        !pictures_at(in, frames, size, &pictures))
        return 1;
    return write_apng(out, pictures, {PngStep{0, 0, kJiffiesPerSecond}});
}

int create_apng(const std::vector<std::string> &args) {
    std::string out;
    int32_t size = 0;
    StepOptions steps;
    std::vector<uint32_t> &sequence = steps.sequence;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size();) {
        std::string value, error;
        if (args[i] == "--apng") {
            ++i;
            continue;
        }
        int result = 0;
        if (take_apng_size(args, &i, "create", &size, &result)) {
            if (result != 0) return result;
            continue;
        }
        if (take_option(args, &i, "--output", "-o", &value, &error)) {
            if (!error.empty()) return usage_error("create: " + error);
            out = value;
            continue;
        }
        if (steps.take(args, &i, &error)) {
            if (!error.empty()) return usage_error("create: " + error);
            continue;
        }
        if (!take_operand(args, &i, "create", &files)) return 1;
    }
    if (out.empty()) return usage_error("create: no output file given (-o OUT.png)");
    if (files.empty()) return usage_error("create: no PICTURE given");
    if (files.size() > ICON_ANI_MAX_FRAMES)
        return usage_error("create: an animated PNG is made of at most " +
                           std::to_string(ICON_ANI_MAX_FRAMES) + " pictures");
    if (sequence.empty())
        for (std::size_t f = 0; f < files.size(); ++f) sequence.push_back(static_cast<uint32_t>(f));
    for (uint32_t f : sequence)
        if (f >= files.size())
            return usage_error("create: --sequence names picture " + std::to_string(f) + ", but " +
                               std::to_string(files.size()) + " are given");
    if (!steps.rates_error().empty()) return usage_error("create: " + steps.rates_error());

    // Pictures as they are; icon and cursor files by their best image of
    // each size, as the frames of an animated cursor.
    std::vector<SizedPictures> frames(files.size());
    int result = 0;
    for (std::size_t k = 0; k < files.size(); ++k) {
        const std::string &file = files[k];
        if (is_picture_name(file)) {
            Picture p;
            std::string reason;
            if (read_picture(file, &p, &reason) != ICON_OK) {
                complain(file, reason);
                result = 1;
                continue;
            }
            const int32_t nominal = std::max(p.width, p.height);
            frames[k][nominal] = std::move(p);
            continue;
        }
        std::vector<uint8_t> bytes;
        Document document(0);
        if (!read_whole(file, &bytes)) {
            result = 1;
            continue;
        }
        const int status = ico_load_memory(&document.doc, bytes.data(), bytes.size());
        if (status != ICON_OK) {
            complain(file, icon_status_text(status));
            result = 1;
            continue;
        }
        if (!document_pictures(file, "", &document.doc, &frames[k])) result = 1;
    }
    if (result != 0) return result;
    std::vector<Picture> pictures;
    if (!pictures_at(out, frames, size, &pictures)) return 1;
    std::vector<PngStep> png_steps;
    for (std::size_t s = 0; s < sequence.size(); ++s)
        png_steps.push_back(PngStep{sequence[s], steps.jiffies(s), kJiffiesPerSecond});
    return write_apng(out, pictures, png_steps);
}

}  // namespace iconconv
