// iconconv convert between cursors of Windows and of X11 desktops:
// .cur and .ani files into Xcursor files and back.
//
// An animated cursor shows frames in steps, each frame an icon file that may
// hold several sizes; an Xcursor file holds, for each nominal size, one image
// per step. So a step becomes one image per size (the size's best image in
// the step's frame: the most bits, the first of equals), with the step's
// time in milliseconds; back again, the k-th image of every size makes frame
// k, each size an image of it, and step k shows frame k for the first
// size's delay, to the nearest jiffy.
//
// Frames that differ in their sizes still make one Xcursor file: every
// nominal size that any frame has (or the sizes asked for), a frame without
// one made from its largest image with the resampling filter of create
// --sizes, its hotspot scaled and rounded.
#include "cursor_convert.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

#include "animation.hpp"
#include "image/new_file.hpp"
#include "xcursor.hpp"

namespace iconconv {

namespace {

// One picture of a frame with what an Xcursor image needs.
struct FrameImage {
    uint32_t nominal;
    // Used only to choose between images of one frame that have the same nominal size.
    int32_t bits;
    xcursor::Image image;
};

// A cursor from either side, as frames of pictures and steps.
struct Frames {
    // Position in this list is the frame number that the steps refer to, so no frame may be
    // dropped or moved.
    std::vector<std::vector<FrameImage>> frames;
    std::vector<IconAniStep> steps;
};

// A palette cursor's masked pixel whose colour is not black inverts the
// screen under it (Windows draws its text cursors so). An Xcursor image
// cannot invert, and the pixel would vanish: it becomes opaque black, and
// every transparent pixel beside one (left, right, above, below) opaque
// white, so the shape shows on any background.
void show_inverted_pixels(const IconImage *image, xcursor::Image *x) {
    if (icon_kind(image) != ICON_KIND_PALETTE || image->pixel.cols == nullptr ||
        image->pixel.width != x->width || image->pixel.height != x->height)
        return;
    const int32_t w = x->width, h = x->height;
    std::vector<uint8_t> inverted(static_cast<std::size_t>(w) * h, 0);
    bool any = false;
    for (int32_t px = 0; px < w; ++px)
        for (int32_t py = 0; py < h; ++py) {
            const int32_t v = image->pixel.cols[px][py];
            if (v >= 0) continue;
            const int32_t index = ~v;
            if (index >= image->palette.count || image->palette.entries == nullptr) continue;
            const PaletteEntry &e = image->palette.entries[index];
            if (e.red == 0 && e.green == 0 && e.blue == 0) continue;
            inverted[static_cast<std::size_t>(py) * w + px] = 1;
            any = true;
        }
    if (!any) return;
    const auto at = [&](int32_t px, int32_t py) {
        return &x->rgba[(static_cast<std::size_t>(py) * w + px) * 4];
    };
    const auto is_inverted = [&](int32_t px, int32_t py) {
        return px >= 0 && py >= 0 && px < w && py < h &&
               inverted[static_cast<std::size_t>(py) * w + px] != 0;
    };
    for (int32_t py = 0; py < h; ++py)
        for (int32_t px = 0; px < w; ++px) {
            uint8_t *p = at(px, py);
            if (is_inverted(px, py)) {
                p[0] = p[1] = p[2] = 0;
                p[3] = 255;
            } else if (p[3] == 0 && (is_inverted(px - 1, py) || is_inverted(px + 1, py) ||
                                     is_inverted(px, py - 1) || is_inverted(px, py + 1))) {
                p[0] = p[1] = p[2] = p[3] = 255;
            }
        }
}

// The pictures of one icon or cursor document, the best one per size.
bool document_images(const std::string &in, const std::string &which, IconDocument *doc,
                     std::vector<FrameImage> *out) {
    const bool cursor = doc->nh.ResType == kResTypeCursor;
    std::map<uint32_t, FrameImage> best;
    int index = 0;
    for (IconImage *image = doc->head.next; image != &doc->head; image = image->next, ++index) {
        Picture picture;
        const int rendered = render(image, &picture);
        if (rendered != ICON_OK) {
            complain(in, which + "image " + std::to_string(index) + ": " +
                             picture_status_text(rendered) + ", nothing written");
            return false;
        }
        FrameImage f;
        f.nominal = static_cast<uint32_t>(std::max(picture.width, picture.height));
        f.bits = icon_picture_bits(image);
        f.image.nominal = f.nominal;
        f.image.width = picture.width;
        f.image.height = picture.height;
        f.image.xhot = cursor ? image->ih.hs.x : 0;
        f.image.yhot = cursor ? image->ih.hs.y : 0;
        if (f.image.xhot > static_cast<uint32_t>(picture.width) ||
            f.image.yhot > static_cast<uint32_t>(picture.height)) {
            complain(in, which + "image " + std::to_string(index) + ": the hotspot " +
                             std::to_string(f.image.xhot) + "," + std::to_string(f.image.yhot) +
                             " lies outside its picture, which an Xcursor file cannot hold");
            return false;
        }
        const std::size_t bytes = static_cast<std::size_t>(picture.width) * picture.height * 4;
        f.image.rgba.assign(picture.rgba.get(), picture.rgba.get() + bytes);
        show_inverted_pixels(image, &f.image);
        const auto found = best.find(f.nominal);
        if (found == best.end() || found->second.bits < f.bits) best[f.nominal] = std::move(f);
    }
    if (best.empty()) {
        complain(in, which + "no image, nothing written");
        return false;
    }
    for (auto &entry : best) out->push_back(std::move(entry.second));
    return true;
}

// A frame's image at a nominal size it lacks: its largest image (by area,
// then bits) centred on a square of its longer side and resampled to the
// size, the hotspot moved with it, scaled and rounded (within the image).
bool resampled(const std::string &in, const std::vector<FrameImage> &frame, uint32_t nominal,
               xcursor::Image *out) {
    const FrameImage *largest = &frame.front();
    for (const FrameImage &f : frame) {
        const int64_t a = int64_t{f.image.width} * f.image.height,
                      b = int64_t{largest->image.width} * largest->image.height;
        if (a > b || (a == b && f.bits > largest->bits)) largest = &f;
    }
    const xcursor::Image &source = largest->image;
    const auto side = static_cast<int32_t>(nominal);
    out->nominal = nominal;
    out->width = out->height = side;
    out->delay_ms = 0;
    out->rgba.assign(static_cast<std::size_t>(side) * side * 4, 0);
    const int status = icon_picture_resize_square(source.rgba.data(), source.width, source.height,
                                                  out->rgba.data(), side);
    if (status != ICON_OK) {
        complain(in, "size " + std::to_string(nominal) + ": " + icon_status_text(status));
        return false;
    }
    const int64_t square = std::max(source.width, source.height);
    const auto scaled = [&](int64_t hot, int64_t offset) {
        const int64_t v = ((hot + offset) * side * 2 + square) / (2 * square);
        return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, side - 1));
    };
    out->xhot = scaled(source.xhot, (square - source.width) / 2);
    out->yhot = scaled(source.yhot, (square - source.height) / 2);
    return true;
}

// The images of frames by step and size: size by size in increasing order,
// each size's steps in order. The sizes are those asked for, else every
// nominal size of any frame; a frame without one gets it resampled.
bool xcursor_images(const std::string &in, const Frames &f, const std::vector<int32_t> *wanted,
                    std::vector<xcursor::Image> *out) {
    std::vector<uint32_t> sizes;
    if (wanted != nullptr) {
        for (int32_t side : *wanted) sizes.push_back(static_cast<uint32_t>(side));
        std::sort(sizes.begin(), sizes.end());
    } else {
        for (const auto &frame : f.frames)
            for (const FrameImage &image : frame) sizes.push_back(image.nominal);
        std::sort(sizes.begin(), sizes.end());
        sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    }
    const uint64_t images = uint64_t{sizes.size()} * f.steps.size();
    if (images > xcursor::kMaxEntries) {
        complain(in, std::to_string(f.steps.size()) + " steps at " + std::to_string(sizes.size()) +
                         " sizes: an Xcursor file holds at most " +
                         std::to_string(xcursor::kMaxEntries) +
                         " images (steps x sizes), nothing written");
        return false;
    }
    // Each frame's image at each size, made once however many steps show it.
    std::vector<std::vector<xcursor::Image>> at_size(f.frames.size());
    for (std::size_t k = 0; k < f.frames.size(); ++k) {
        for (uint32_t nominal : sizes) {
            const FrameImage *exact = nullptr;
            for (const FrameImage &image : f.frames[k])
                if (image.nominal == nominal) exact = &image;
            at_size[k].emplace_back();
            if (exact != nullptr) {
                at_size[k].back() = exact->image;
            } else if (!resampled(in, f.frames[k], nominal, &at_size[k].back())) {
                return false;
            }
        }
    }
    for (std::size_t n = 0; n < sizes.size(); ++n)
        for (const IconAniStep &step : f.steps) {
            out->push_back(at_size[step.frame][n]);
            out->back().delay_ms = xcursor::jiffies_to_ms(step.jiffies);
        }
    return true;
}

// Frames from an icon/cursor file (one frame, one still step) or an
// animated cursor.
bool frames_of_windows_cursor(const std::string &in, const std::vector<uint8_t> &bytes, Frames *f) {
    if (is_animation(bytes.data(), bytes.size())) {
        Animation animation;
        if (!load_animation(in, bytes, &animation)) return false;
        const IconAnimation &a = animation.a;
        for (uint32_t k = 0; k < a.frame_count; ++k) {
            const std::string which = "frame " + std::to_string(k) + ": ";
            // Loading can succeed as a whole while a single frame failed, so each status is looked
            // at. Skipping a bad frame would shift the numbers of the later ones, and the steps
            // would then show the wrong pictures.
            if (a.frames[k].status != ICON_OK) {
                complain(in, which + icon_status_text(a.frames[k].status) + ", nothing written");
                return false;
            }
            f->frames.emplace_back();
            if (!document_images(in, which, a.frames[k].document, &f->frames.back())) return false;
        }
        // The steps are copied because the animation they are read from ends with this block.
        f->steps.assign(a.steps, a.steps + a.step_count);
        return true;
    }
    Document document(0);
    const int status = ico_load_memory(&document.doc, bytes.data(), bytes.size());
    if (status != ICON_OK) {
        complain(in, icon_status_text(status));
        return false;
    }
    f->frames.emplace_back();
    if (!document_images(in, "", &document.doc, &f->frames.back())) return false;
    // A still file becomes one step that shows frame 0 with no delay, so xcursor_images can treat
    // it like an animation of length one.
    f->steps.push_back(IconAniStep{0, 0});
    return true;
}

// A cursor document of one frame's images (32-bit bitmaps, or PNG for 256).
bool frame_document(const std::string &in, const std::vector<const xcursor::Image *> &images,
                    IconDocument *doc) {
    // The images are chained on from the head, so the document keeps the order of the list it is
    // given.
    IconImage *last = &doc->head;
    for (const xcursor::Image *x : images) {
        IconImage *image =
            x->width == kMaxEntrySide || x->height == kMaxEntrySide
                ? icon_png_from_rgba(x->rgba.data(), x->width, x->height, icon_png_codec())
                : icon_bitmap_from_rgba(x->rgba.data(), x->width, x->height);
        if (image == nullptr) {
            complain(in, icon_status_text(ICON_ERR_MEMORY));
            return false;
        }
        image->ih.hs = IconHotspot{static_cast<uint16_t>(x->xhot), static_cast<uint16_t>(x->yhot)};
        // A refused image is still owned here and is freed; an inserted one goes with the
        // document, also when a later image fails.
        if (!icon_insert_after(image, last)) {
            icon_free(image);
            complain(in, "a frame holds at most " + std::to_string(ICON_MAX_IMAGES) +
                             " sizes, nothing written");
            return false;
        }
        last = image;
    }
    return true;
}

// What a saver into memory (ico_save_memory, icon_ani_save_memory) gave:
// on ICON_OK its size bytes at data into *file, and data freed; else false,
// having said why (as in).
bool kept_saved_bytes(const std::string &in, int saved, uint8_t *data, std::size_t size,
                      std::vector<uint8_t> *file) {
    if (saved != ICON_OK) {
        complain(in, icon_status_text(saved));
        return false;
    }
    file->assign(data, data + size);
    icon_bytes_free(data);
    return true;
}

}  // namespace

bool windows_cursor_of_xcursor_images(const std::string &in,
                                      const std::vector<xcursor::Image> &images, CursorKind to,
                                      std::vector<uint8_t> *file, bool *animated) {
    file->clear();
    if (images.empty()) {
        complain(in, "no image, nothing written");
        return false;
    }
    // Each size's images in file order; sizes in the order they first come.
    std::vector<uint32_t> sizes;
    std::map<uint32_t, std::vector<const xcursor::Image *>> by_size;
    for (const xcursor::Image &image : images) {
        auto &list = by_size[image.nominal];
        if (list.empty()) sizes.push_back(image.nominal);
        list.push_back(&image);
    }
    const std::size_t frames = by_size[sizes.front()].size();
    if (animated != nullptr) *animated = frames > 1;
    if (to != CursorKind::Cur && to != CursorKind::Ani)
        to = frames > 1 ? CursorKind::Ani : CursorKind::Cur;
    for (uint32_t nominal : sizes)
        if (by_size[nominal].size() != frames) {
            complain(in, "size " + std::to_string(nominal) + " has " +
                             std::to_string(by_size[nominal].size()) + " images, size " +
                             std::to_string(sizes.front()) + " " + std::to_string(frames) +
                             ": the sizes do not make the same animation, nothing written");
            return false;
        }
    if (to == CursorKind::Cur && frames > 1) {
        complain(in, std::to_string(frames) +
                         " frames: a .cur file holds one, convert to .ani (--to ani)");
        return false;
    }
    if (frames > ICON_ANI_MAX_FRAMES) {
        complain(in, std::to_string(frames) + " frames: an animated cursor holds at most " +
                         std::to_string(ICON_ANI_MAX_FRAMES) + ", nothing written");
        return false;
    }
    if (to == CursorKind::Cur) {
        Document document(kResTypeCursor);
        std::vector<const xcursor::Image *> frame;
        for (uint32_t nominal : sizes) frame.push_back(by_size[nominal][0]);
        if (!frame_document(in, frame, &document.doc)) return false;
        uint8_t *data = nullptr;
        std::size_t size = 0;
        const int saved = ico_save_memory(&document.doc, &data, &size);
        return kept_saved_bytes(in, saved, data, size, file);
    }
    Animation animation;
    IconAnimation &a = animation.a;
    // A step whose pictures and hotspots (at every size) are those of an
    // earlier step shows that step's frame again, as the animated cursor it
    // may have been made from did.
    const auto same_pictures = [&](std::size_t j, std::size_t k) {
        for (uint32_t nominal : sizes) {
            const xcursor::Image &x = *by_size[nominal][j], &y = *by_size[nominal][k];
            if (x.width != y.width || x.height != y.height || x.xhot != y.xhot ||
                x.yhot != y.yhot || x.rgba != y.rgba)
                return false;
        }
        return true;
    };
    // Steps are found again by a hash of their pictures, so the cost stays
    // linear in the file however many steps it has.
    const auto hash_pictures = [&](std::size_t k) {
        uint64_t h = 0xcbf29ce484222325u;  // FNV-1a
        const auto mix = [&h](uint32_t v) {
            for (int i = 0; i < 4; ++i) h = (h ^ ((v >> (8 * i)) & 0xFFu)) * 0x100000001b3u;
        };
        for (uint32_t nominal : sizes) {
            const xcursor::Image &x = *by_size[nominal][k];
            mix(static_cast<uint32_t>(x.width));
            mix(static_cast<uint32_t>(x.height));
            mix(x.xhot);
            mix(x.yhot);
            for (uint8_t byte : x.rgba) h = (h ^ byte) * 0x100000001b3u;
        }
        return h;
    };
    std::vector<std::size_t> frame_of_step(frames);
    std::vector<std::size_t> first_step;  // of each frame
    std::unordered_multimap<uint64_t, std::size_t> frames_by_hash;
    for (std::size_t k = 0; k < frames; ++k) {
        const uint64_t h = hash_pictures(k);
        std::size_t f = first_step.size();
        const auto range = frames_by_hash.equal_range(h);
        for (auto it = range.first; it != range.second && f == first_step.size(); ++it)
            if (same_pictures(first_step[it->second], k)) f = it->second;
        frame_of_step[k] = f;
        if (f < first_step.size()) continue;
        frames_by_hash.emplace(h, f);
        first_step.push_back(k);
        IconDocument *doc = icon_doc_new(kResTypeCursor);
        if (doc == nullptr || icon_ani_add_frame(&a, doc) != ICON_OK) {
            icon_doc_free(doc);
            complain(in, icon_status_text(ICON_ERR_MEMORY));
            return false;
        }
        std::vector<const xcursor::Image *> frame;
        for (uint32_t nominal : sizes) frame.push_back(by_size[nominal][k]);
        if (!frame_document(in, frame, doc)) return false;
    }
    for (std::size_t k = 0; k < frames; ++k) {
        const uint32_t jiffies = xcursor::ms_to_jiffies(by_size[sizes.front()][k]->delay_ms);
        if (icon_ani_add_step(&a, static_cast<uint32_t>(frame_of_step[k]), jiffies) != ICON_OK) {
            complain(in, icon_status_text(ICON_ERR_MEMORY));
            return false;
        }
    }
    a.jiffies = a.steps[0].jiffies;
    a.flags = ICON_ANI_FLAG_ICON;
    uint8_t *data = nullptr;
    std::size_t size = 0;
    const int saved = icon_ani_save_memory(&a, &data, &size);
    return kept_saved_bytes(in, saved, data, size, file);
}

bool xcursor_images_of_windows_cursor(const std::string &in, const std::vector<uint8_t> &bytes,
                                      const std::vector<int32_t> *sizes,
                                      std::vector<xcursor::Image> *images) {
    images->clear();
    Frames frames;
    return frames_of_windows_cursor(in, bytes, &frames) &&
           xcursor_images(in, frames, sizes, images);
}

namespace {

// Declared ahead because windows_to_xcursor calls it before its definition.
bool write_bytes(const std::string &out, const std::vector<uint8_t> &bytes);

int xcursor_to_windows(const std::string &in, const std::vector<uint8_t> &bytes,
                       const std::string &out, CursorKind to) {
    std::vector<xcursor::Image> images;
    if (!load_xcursor(in, bytes, &images)) return 1;
    std::vector<uint8_t> file;
    if (!windows_cursor_of_xcursor_images(in, images, to, &file, nullptr)) return 1;
    return write_bytes(out, file) ? 0 : 1;
}

int windows_to_xcursor(const std::string &in, const std::vector<uint8_t> &bytes,
                       const std::string &out) {
    std::vector<xcursor::Image> images;
    if (!xcursor_images_of_windows_cursor(in, bytes, nullptr, &images)) return 1;
    std::vector<uint8_t> file;
    const int status = xcursor::write(images, &file);
    if (status != ICON_OK) return write_failed(out, status);
    return write_bytes(out, file) ? 0 : 1;
}

bool write_bytes(const std::string &out, const std::vector<uint8_t> &bytes) {
    errno = 0;
    const int status = write_file_atomically(out, bytes.data(), bytes.size());
    if (status == ICON_OK) return true;
    write_failed(out, status);
    return false;
}

}  // namespace

int write_file_atomically(const std::string &out, const uint8_t *bytes, std::size_t size) {
    // A new name gets an unnamed file, named once whole: one change of the
    // directory instead of a create and a rename.
    struct stat st {};
    if (!out.empty() && ::lstat(out.c_str(), &st) != 0 && errno == ENOENT) {
        const iconlib::UnnamedEnd end = iconlib::write_unnamed(out.c_str(), bytes, size, true);
        if (end == iconlib::UnnamedEnd::Done) return ICON_OK;
        if (end == iconlib::UnnamedEnd::Failed) return ICON_ERR_WRITE;
    }
    const std::size_t slash = out.rfind('/');
    std::string temp = (slash == std::string::npos ? std::string() : out.substr(0, slash + 1)) +
                       ".iconconv-XXXXXX";
    const int fd = ::mkstemp(&temp[0]);
    if (fd < 0) return ICON_ERR_OPEN;
    // The new file gets the permission bits a plain create would give it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    bool written = ::fchmod(fd, 0666 & ~mask) == 0;
    for (std::size_t done = 0; written && done < size;) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += static_cast<std::size_t>(n);
    }
    written = written && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temp.c_str(), out.c_str()) == 0) return ICON_OK;
    ::unlink(temp.c_str());
    return ICON_ERR_WRITE;
}

bool frame_as_cursor(const std::string &file, IconAnimation *a, uint32_t f, IconHotspot hotspot) {
    IconAniFrame &frame = a->frames[f];
    IconDocument *doc = frame.document;
    if (doc == nullptr || doc->nh.ResType == kResTypeCursor) return true;
    int index = 0;
    for (IconImage *image = doc->head.next; image != &doc->head; image = image->next, ++index) {
        const IconSize size = icon_picture_size(image);
        if (hotspot.x >= size.width || hotspot.y >= size.height) {
            complain(file, "the hotspot " + std::to_string(hotspot.x) + "," +
                               std::to_string(hotspot.y) + " lies outside image " +
                               std::to_string(index) + " (" + std::to_string(size.width) + "x" +
                               std::to_string(size.height) + ")");
            return false;
        }
    }
    doc->nh.ResType = kResTypeCursor;
    for (IconImage *image = doc->head.next; image != &doc->head; image = image->next)
        image->ih.hs = hotspot;
    // The stored file the same way: the header's ResType (bytes 2 and 3),
    // and in each 16-byte entry from byte 6 the words at 4 and 6.
    IconData &stored = frame.stored;
    constexpr std::size_t kHeader = 6, kEntry = 16;
    if (stored.bytes != nullptr && stored.size >= kHeader) {
        uint8_t *b = stored.bytes;
        b[2] = kResTypeCursor, b[3] = 0;
        const std::size_t count = b[4] | std::size_t{b[5]} << 8;
        for (std::size_t k = 0; k < count && kHeader + kEntry * (k + 1) <= stored.size; ++k) {
            uint8_t *e = b + kHeader + kEntry * k;
            e[4] = static_cast<uint8_t>(hotspot.x), e[5] = static_cast<uint8_t>(hotspot.x >> 8);
            e[6] = static_cast<uint8_t>(hotspot.y), e[7] = static_cast<uint8_t>(hotspot.y >> 8);
        }
    }
    return true;
}

bool read_whole(const std::string &file, std::vector<uint8_t> *bytes) {
    bytes->clear();
    // A directory, a FIFO or a socket is refused before anything is read.
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 &&
        (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        complain(file, S_ISDIR(st.st_mode)    ? "cannot read: " + std::string(std::strerror(EISDIR))
                       : S_ISFIFO(st.st_mode) ? "cannot read: a FIFO, not a file"
                                              : "cannot read: a socket, not a file");
        return false;
    }
    std::FILE *f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) {
        complain(file, "cannot read: " + std::string(std::strerror(errno)));
        return false;
    }
    uint8_t block[65536];
    bool too_large = false;
    std::size_t n;
    while (!too_large && (n = std::fread(block, 1, sizeof block, f)) > 0) {
        too_large = bytes->size() + n > kMaxWholeFile;
        if (!too_large) bytes->insert(bytes->end(), block, block + n);
    }
    const int error = errno;
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (too_large || failed) {
        bytes->clear();
        complain(file, too_large ? "larger than any animated cursor or Xcursor file"
                                 : "cannot read: " + std::string(std::strerror(error)));
        return false;
    }
    return true;
}

bool is_animation(const uint8_t *data, std::size_t size) {
    // The form type at bytes 8 to 11 tells an animated cursor from other RIFF files, such as
    // sound. The length in bytes 4 to 7 is not looked at.
    return size >= 12 && std::equal(data, data + 4, "RIFF") &&
           std::equal(data + 8, data + 12, "ACON");
}

bool is_animation_file(const std::string &file) {
    return read_head(file) == CursorKind::Ani;
}

CursorKind read_head(const std::string &file) {
    uint8_t head[12] = {};
    std::size_t got = 0;
    // Only regular files are looked into: a FIFO would be read twice.
    struct stat st {};
    // Whatever cannot be examined counts as Icon, as does a file of no recognised kind, so this
    // function reports nothing itself.
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return CursorKind::Icon;
    if (std::FILE *f = std::fopen(file.c_str(), "rb")) {
        got = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    // A file shorter than the buffer is judged by the bytes actually read, not by the zeros after
    // them.
    if (is_animation(head, got)) return CursorKind::Ani;
    if (xcursor::sniff(head, got)) return CursorKind::Xcursor;
    return CursorKind::Icon;
}

bool load_animation(const std::string &file, const std::vector<uint8_t> &bytes,
                    Animation *animation) {
    const int status = icon_ani_load_memory(&animation->a, bytes.data(), bytes.size());
    // Success covers the file as a whole; each frame still has its own status, which callers check
    // before using its pictures.
    if (status == ICON_OK) return true;
    complain(file, reading_status_text(status, "animated cursor"));
    return false;
}

bool load_xcursor(const std::string &file, const std::vector<uint8_t> &bytes,
                  std::vector<xcursor::Image> *images) {
    const int status = xcursor::read(bytes.data(), bytes.size(), images);
    if (status == ICON_OK) return true;
    complain(file, reading_status_text(status, "Xcursor file"));
    return false;
}

std::string reading_status_text(int status, const char *kind) {
    if (status == ICON_ERR_FORMAT) return std::string("damaged, or not an ") + kind;
    return icon_status_text(status);
}

int convert_cursor(const std::string &in, const std::string &out, CursorKind to,
                   const IconHotspot *hotspot) {
    std::vector<uint8_t> bytes;
    if (!read_whole(in, &bytes)) return 1;
    const bool from_xcursor = xcursor::sniff(bytes.data(), bytes.size());
    if (to == CursorKind::Xcursor) {
        if (from_xcursor) {
            complain(in, "already an Xcursor file");
            return 1;
        }
        return windows_to_xcursor(in, bytes, out);
    }
    if (from_xcursor) return xcursor_to_windows(in, bytes, out, to);
    if (!is_animation(bytes.data(), bytes.size())) {
        complain(in,
                 "not an animated cursor or an Xcursor file: make an animation with "
                 "iconconv create --ani");
        return 1;
    }
    Animation animation;
    if (!load_animation(in, bytes, &animation)) return 1;
    IconAnimation &a = animation.a;
    for (uint32_t k = 0; k < a.frame_count; ++k)
        if (a.frames[k].status != ICON_OK) {
            complain(in, "frame " + std::to_string(k) + ": " +
                             icon_status_text(a.frames[k].status) + ", nothing written");
            return 1;
        }
    for (uint32_t k = 0; k < a.frame_count; ++k)
        if (!frame_as_cursor(in + ":" + std::to_string(k), &a, k,
                             hotspot != nullptr ? *hotspot : IconHotspot{0, 0}))
            return 1;
    if (to == CursorKind::Ani) {
        errno = 0;
        const int saved = icon_ani_save(&a, out.c_str());
        return saved == ICON_OK ? 0 : write_failed(out, saved);
    }
    if (a.frame_count != 1) {
        complain(in, std::to_string(a.frame_count) + " frames: a .cur file holds one");
        return 1;
    }
    const IconData &frame = a.frames[0].stored;
    return write_bytes(out, std::vector<uint8_t>(frame.bytes, frame.bytes + frame.size)) ? 0 : 1;
}

}  // namespace iconconv
