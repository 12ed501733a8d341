// The animated cursor reader. The bytes are walked once to find the chunks;
// every count the header gives is then checked against what those chunks
// hold before anything is allocated for it:
//   - the frames are the fram list's icon chunks, so a frame count needs at
//     least 8 bytes of file per frame;
//   - a step count needs 4 bytes per step in "seq " and in "rate" when they
//     are there, and otherwise no more steps than frames;
// so the record never holds more than a small multiple of the input, plus
// what each frame's own ICO reader allocates for it. A RIFF size past the
// end of the bytes is taken as a file cut short (or written with a wrong
// size, as some writers do): the form ends with the bytes, and what a whole
// form would have had to hold but does not is reported as ICON_ERR_READ
// rather than ICON_ERR_FORMAT.
#include <cstdlib>
#include <cstring>

#include "../image/c_resources.hpp"
#include "ani_record.hpp"
#include "iconlib/ico_file.h"
#include "iconlib/icon_ani.h"
#include "iconlib/icon_document.h"
#include "riff.hpp"

using iconlib::CPtr;
using iconlib::get_u32;
using namespace iconlib::ani;

namespace {

// The chunks the animation is made of, as found by the walk.
struct Layout {
    bool cut_short = false;  // the bytes end before the RIFF size says the form does
    bool have_header = false, have_rate = false, have_seq = false, have_frames = false;
    bool info_first = false;
    Chunk header, rate, seq, frames;
    Chunk title, author;  // id 0 when absent
    bool have_title = false, have_author = false;
};

// The status for something a whole form must hold but these bytes do not.
[[nodiscard]] int missing(const Layout &layout) {
    return layout.cut_short ? ICON_ERR_READ : ICON_ERR_FORMAT;
}

// The status for a chunk that runs past the end of its span: cut short when
// the bytes end there, damage when its own form or list ends first.
[[nodiscard]] int overrun(const Layout &layout, std::size_t span_end, std::size_t size) {
    return layout.cut_short && span_end == size ? ICON_ERR_READ : ICON_ERR_FORMAT;
}

// The INFO list's title and author (the first of each).
[[nodiscard]] int read_info(const uint8_t *data, std::size_t size, const Chunk &list,
                            Layout *layout) {
    const std::size_t end = list.data + list.size;
    const WalkEnd walked =
        walk_chunks(data, list.data + kListType, end, [layout](const Chunk &chunk) {
            if (chunk.id == kInam && !layout->have_title) {
                layout->title = chunk;
                layout->have_title = true;
            } else if (chunk.id == kIart && !layout->have_author) {
                layout->author = chunk;
                layout->have_author = true;
            }
            return true;
        });
    return walked == WalkEnd::Done ? ICON_OK : overrun(*layout, end, size);
}

// Finds the chunks of the form. The first chunk of each kind counts; later
// ones, and chunks of other kinds, are skipped.
[[nodiscard]] int find_chunks(const uint8_t *data, std::size_t size, Layout *layout) {
    const uint64_t form_end = uint64_t{kChunkHead} + get_u32(data + 4);
    // A form too small for its own type holds nothing.
    if (form_end < kChunkHead + kListType) return ICON_ERR_FORMAT;
    layout->cut_short = form_end > size;
    const std::size_t end = layout->cut_short ? size : static_cast<std::size_t>(form_end);
    int status = ICON_OK;
    const WalkEnd walked = walk_chunks(
        data, kChunkHead + kListType, end, [data, size, layout, &status](const Chunk &chunk) {
            if (chunk.id == kAnih && !layout->have_header) {
                layout->header = chunk;
                layout->have_header = true;
            } else if (chunk.id == kRate && !layout->have_rate) {
                layout->rate = chunk;
                layout->have_rate = true;
            } else if (chunk.id == kSeq && !layout->have_seq) {
                layout->seq = chunk;
                layout->have_seq = true;
            } else if (chunk.id == kList && chunk.size >= kListType) {
                const uint32_t type = get_u32(data + chunk.data);
                if (type == kFram && !layout->have_frames) {
                    layout->frames = chunk;
                    layout->have_frames = true;
                } else if (type == kInfo && !layout->have_title && !layout->have_author) {
                    layout->info_first = !layout->have_header;
                    status = read_info(data, size, chunk, layout);
                }
            }
            return status == ICON_OK;
        });
    if (status != ICON_OK) return status;
    return walked == WalkEnd::Done ? ICON_OK : overrun(*layout, end, size);
}

// The icon chunks of the fram list, up to `wanted`; their count in *found.
[[nodiscard]] int find_frames(const uint8_t *data, std::size_t size, const Layout &layout,
                              uint32_t wanted, Chunk *frames, uint32_t *found) {
    const std::size_t end = layout.frames.data + layout.frames.size;
    uint32_t count = 0;
    const WalkEnd walked = walk_chunks(data, layout.frames.data + kListType, end,
                                       [frames, wanted, &count](const Chunk &chunk) {
                                           if (chunk.id != kIcon) return true;
                                           if (frames != nullptr) frames[count] = chunk;
                                           return ++count < wanted;
                                       });
    *found = count;
    return walked == WalkEnd::Done || count >= wanted ? ICON_OK : overrun(layout, end, size);
}

// A text of the INFO list: its bytes up to the first zero, as a C string.
[[nodiscard]] bool copy_text(const uint8_t *data, const Chunk &chunk, char **text) {
    const auto *bytes = data + chunk.data;
    const void *zero = std::memchr(bytes, 0, chunk.size);
    const std::size_t length =
        zero == nullptr ? chunk.size
                        : static_cast<std::size_t>(static_cast<const uint8_t *>(zero) - bytes);
    *text = static_cast<char *>(std::malloc(length + 1));
    if (*text == nullptr) return false;
    std::memcpy(*text, bytes, length);
    (*text)[length] = '\0';
    return true;
}

// Loads one frame: its bytes kept as stored, and a document read from them.
[[nodiscard]] int load_frame(const uint8_t *data, const Chunk &chunk, IconAniFrame *frame) {
    // A zero-sized chunk still gets storage, so that the frame counts as
    // stored and is written back as it was (empty).
    frame->stored.bytes = static_cast<uint8_t *>(std::malloc(chunk.size == 0 ? 1 : chunk.size));
    frame->document = icon_doc_new(0);
    if (frame->stored.bytes == nullptr || frame->document == nullptr) return ICON_ERR_MEMORY;
    std::memcpy(frame->stored.bytes, data + chunk.data, chunk.size);
    frame->stored.size = chunk.size;
    frame->status = ico_load_memory(frame->document, data + chunk.data, chunk.size);
    // A frame whose own reading ran out of storage is not a damaged frame.
    return frame->status == ICON_ERR_MEMORY ? ICON_ERR_MEMORY : ICON_OK;
}

[[nodiscard]] int read_animation(const uint8_t *data, std::size_t size, IconAnimation *animation) {
    constexpr std::size_t kFormHead = kChunkHead + kListType;
    if (size < kFormHead) {
        // A prefix of a RIFF form's head is a file cut short; anything else
        // is not an animated cursor.
        static constexpr uint8_t kRiffId[4] = {'R', 'I', 'F', 'F'};
        const std::size_t shown = size < sizeof kRiffId ? size : sizeof kRiffId;
        return std::memcmp(data, kRiffId, shown) == 0 ? ICON_ERR_READ : ICON_ERR_FORMAT;
    }
    if (get_u32(data) != kRiff || get_u32(data + kChunkHead) != kAcon) return ICON_ERR_FORMAT;

    Layout layout;
    int status = find_chunks(data, size, &layout);
    if (status != ICON_OK) return status;
    if (!layout.have_header) return missing(layout);
    if (layout.header.size < kAniHeaderSize) return ICON_ERR_FORMAT;

    const uint8_t *h = data + layout.header.data;
    const uint32_t frame_count = get_u32(h + 4);
    const uint32_t step_count = get_u32(h + 8);
    if (frame_count == 0 || step_count == 0 || frame_count > ICON_ANI_MAX_FRAMES ||
        step_count > ICON_ANI_MAX_STEPS)
        return ICON_ERR_FORMAT;
    if (!layout.have_frames) return missing(layout);

    // The header's counts against the chunks, before anything is allocated.
    uint32_t found = 0;
    status = find_frames(data, size, layout, frame_count, nullptr, &found);
    if (status != ICON_OK) return status;
    if (found < frame_count) return missing(layout);
    const uint64_t step_bytes = uint64_t{step_count} * kStepEntry;
    if (layout.have_seq && layout.seq.size < step_bytes) return ICON_ERR_FORMAT;
    if (layout.have_rate && layout.rate.size < step_bytes) return ICON_ERR_FORMAT;
    if (!layout.have_seq && step_count > frame_count) return ICON_ERR_FORMAT;
    for (uint32_t s = 0; layout.have_seq && s < step_count; ++s)
        if (get_u32(data + layout.seq.data + kStepEntry * s) >= frame_count) return ICON_ERR_FORMAT;

    animation->jiffies = get_u32(h + 28);
    animation->width = get_u32(h + 12);
    animation->height = get_u32(h + 16);
    animation->bits = get_u32(h + 20);
    animation->planes = get_u32(h + 24);
    animation->flags = get_u32(h + 32);
    animation->rate_chunk = layout.have_rate ? 1 : 0;
    animation->info_first = layout.info_first ? 1 : 0;

    animation->steps = static_cast<IconAniStep *>(std::calloc(step_count, sizeof(IconAniStep)));
    if (animation->steps == nullptr) return ICON_ERR_MEMORY;
    animation->step_count = step_count;
    for (uint32_t s = 0; s < step_count; ++s) {
        IconAniStep &step = animation->steps[s];
        step.frame = layout.have_seq ? get_u32(data + layout.seq.data + kStepEntry * s) : s;
        step.jiffies = layout.have_rate ? get_u32(data + layout.rate.data + kStepEntry * s)
                                        : animation->jiffies;
    }

    if ((layout.have_title && !copy_text(data, layout.title, &animation->title)) ||
        (layout.have_author && !copy_text(data, layout.author, &animation->author)))
        return ICON_ERR_MEMORY;

    iconlib::CPtr<Chunk> chunks = iconlib::c_calloc<Chunk>(frame_count);
    animation->frames = static_cast<IconAniFrame *>(std::calloc(frame_count, sizeof(IconAniFrame)));
    if (!chunks || animation->frames == nullptr) return ICON_ERR_MEMORY;
    animation->frame_count = frame_count;
    status = find_frames(data, size, layout, frame_count, chunks.get(), &found);
    if (status != ICON_OK) return status;
    for (uint32_t f = 0; f < frame_count; ++f) {
        status = load_frame(data, chunks.get()[f], &animation->frames[f]);
        if (status != ICON_OK) return status;
    }
    return ICON_OK;
}

}  // namespace

extern "C" {

int icon_ani_load_memory(IconAnimation *animation, const uint8_t *data, size_t size) {
    icon_ani_free(animation);
    if (data == nullptr && size != 0) return ICON_ERR_FORMAT;
    static constexpr uint8_t kNothing[1] = {0};
    const int status = read_animation(data == nullptr ? kNothing : data, size, animation);
    if (status != ICON_OK) icon_ani_free(animation);
    return status;
}

int icon_ani_load(IconAnimation *animation, const char *path) {
    icon_ani_free(animation);
    iconlib::CPtr<uint8_t> bytes;
    std::size_t size = 0;
    const int status = iconlib::ani::read_whole_file(path, &bytes, &size);
    if (status != ICON_OK) return status;
    return icon_ani_load_memory(animation, bytes.get(), size);
}

}  // extern "C"
