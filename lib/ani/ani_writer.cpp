// The animated cursor writer. The frames are encoded first (a stored frame
// is its bytes as they are), then every chunk's size is known: the file is
// laid out once into storage of exactly its size.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../image/c_resources.hpp"
#include "../image/file_access.hpp"
#include "ani_record.hpp"
#include "iconlib/ico_file.h"
#include "iconlib/icon_ani.h"
#include "riff.hpp"

using iconlib::CPtr;
using iconlib::put_u32;
using namespace iconlib::ani;

namespace {

// A frame's bytes as they go out: borrowed from the record (stored), or
// encoded from its document and owned here.
struct FrameBytes {
    const uint8_t *bytes = nullptr;
    std::size_t size = 0;
    uint8_t *owned = nullptr;
};

// Owns the array and the encoded frames in it, so each early return in write_animation releases
// what was made so far. Stored frames stay borrowed, so the animation must outlive the list.
struct FrameList {
    FrameBytes *frames = nullptr;
    uint32_t count = 0;
    ~FrameList() {
        for (uint32_t f = 0; frames != nullptr && f < count; ++f) icon_bytes_free(frames[f].owned);
        std::free(frames);
    }
};

// Appends chunk heads and data into storage sized beforehand.
struct Out {
    // The next byte to write. Nothing here checks for room: the sizes summed in write_animation
    // must match, chunk by chunk, what is put out.
    uint8_t *at;
    void id(uint32_t id) {
        put_u32(at, id);
        at += 4;
    }
    void u32(uint32_t value) {
        put_u32(at, value);
        at += 4;
    }
    // The size written is that of the data alone, without the pad byte. The narrowing loses
    // nothing, because write_animation has already refused a form whose data exceeds 32 bits.
    void head(uint32_t chunk_id, uint64_t size) {
        id(chunk_id);
        u32(static_cast<uint32_t>(size));
    }
    void bytes(const void *data, std::size_t size) {
        if (size != 0) std::memcpy(at, data, size);
        at += size;
    }
    // Takes the data's size, not the position. Five bytes of data get one zero, so the chunk takes
    // 8 + 5 + 1 = 14 bytes, as padded_chunk(5) counts.
    void pad(uint64_t size) {
        if ((size & 1u) != 0) *at++ = 0;
    }
};

// A null text gives 0 but an empty one gives 1, so an empty title still becomes a chunk: 8 bytes
// of head, its zero and a pad byte.
[[nodiscard]] uint64_t text_size(const char *text) {
    return text == nullptr ? 0 : std::strlen(text) + 1;  // with its terminating zero
}

// Steps 0, 1, 2 need no "seq " chunk; steps 0, 1, 0 differ at the third and do.
[[nodiscard]] bool steps_in_frame_order(const IconAnimation &a) {
    for (uint32_t s = 0; s < a.step_count; ++s)
        if (a.steps[s].frame != s) return false;
    return true;
}

[[nodiscard]] bool steps_at_default_rate(const IconAnimation &a) {
    for (uint32_t s = 0; s < a.step_count; ++s)
        if (a.steps[s].jiffies != a.jiffies) return false;
    return true;
}

// Runs before anything is allocated. The later code relies on it for non-zero counts, for step
// numbers that name a frame, and for frames that have either stored bytes or a document.
[[nodiscard]] int check_record(const IconAnimation &a) {
    if (a.frames == nullptr || a.frame_count == 0 || a.frame_count > ICON_ANI_MAX_FRAMES ||
        a.steps == nullptr || a.step_count == 0 || a.step_count > ICON_ANI_MAX_STEPS)
        return ICON_ERR_FORMAT;
    for (uint32_t s = 0; s < a.step_count; ++s)
        if (a.steps[s].frame >= a.frame_count) return ICON_ERR_FORMAT;
    for (uint32_t f = 0; f < a.frame_count; ++f)
        if (a.frames[f].stored.bytes == nullptr && a.frames[f].document == nullptr)
            return ICON_ERR_FORMAT;
    return ICON_OK;
}

[[nodiscard]] int encode_frames(IconAnimation *a, FrameList *list) {
    // Zeroed storage matters: if encoding stops midway, the frames not reached have a null owned
    // pointer when the list is destroyed.
    list->frames = static_cast<FrameBytes *>(std::calloc(a->frame_count, sizeof(FrameBytes)));
    if (list->frames == nullptr) return ICON_ERR_MEMORY;
    list->count = a->frame_count;
    for (uint32_t f = 0; f < a->frame_count; ++f) {
        const IconAniFrame &frame = a->frames[f];
        FrameBytes &out = list->frames[f];
        // Stored bytes win over a document when a frame has both, so such a frame goes out
        // unchanged.
        if (frame.stored.bytes != nullptr) {
            out.bytes = frame.stored.bytes;
            out.size = frame.stored.size;
            continue;
        }
        const int status = ico_save_memory(frame.document, &out.owned, &out.size);
        if (status != ICON_OK) return status;
        out.bytes = out.owned;
    }
    return ICON_OK;
}

[[nodiscard]] int write_animation(IconAnimation *a, CPtr<uint8_t> *file, std::size_t *size) {
    int status = check_record(*a);
    if (status != ICON_OK) return status;
    FrameList frames;
    status = encode_frames(a, &frames);
    if (status != ICON_OK) return status;

    // The flag keeps a "seq " chunk that the step order alone would not need; an order that needs
    // one gets it even without the flag. The rate chunk below is chosen the same way.
    const bool with_seq = (a->flags & ICON_ANI_FLAG_SEQUENCE) != 0 || !steps_in_frame_order(*a);
    const bool with_rate = a->rate_chunk != 0 || !steps_at_default_rate(*a);
    const uint64_t step_bytes = uint64_t{a->step_count} * kStepEntry;
    const uint64_t title = text_size(a->title), author = text_size(a->author);
    const bool with_info = a->title != nullptr || a->author != nullptr;
    const uint64_t info_data = kListType + (a->title != nullptr ? padded_chunk(title) : 0) +
                               (a->author != nullptr ? padded_chunk(author) : 0);
    uint64_t fram_data = kListType;
    for (uint32_t f = 0; f < frames.count; ++f) fram_data += padded_chunk(frames.frames[f].size);

    // Must list the same chunks, under the same conditions, as the writing below. With one step,
    // one 766-byte frame and no optional chunks, fram_data is 4 + 774 = 778, form_data is 4 + 44 +
    // 786 = 834, and the file is 842 bytes.
    const uint64_t form_data = kListType + (with_info ? padded_chunk(info_data) : 0) +
                               padded_chunk(kAniHeaderSize) +
                               (with_rate ? padded_chunk(step_bytes) : 0) +
                               (with_seq ? padded_chunk(step_bytes) : 0) + padded_chunk(fram_data);
    // Every size must fit the form's 32-bit count (which includes them all).
    if (form_data > UINT32_MAX) return ICON_ERR_FORMAT;
    const uint64_t total = kChunkHead + form_data;
    // Matters where size_t has 32 bits: a form that just fits its count can still exceed SIZE_MAX
    // once its 8-byte head is added.
    if (total > SIZE_MAX) return ICON_ERR_MEMORY;
    CPtr<uint8_t> bytes(static_cast<uint8_t *>(std::malloc(static_cast<std::size_t>(total))));
    if (!bytes) return ICON_ERR_MEMORY;

    Out out{bytes.get()};
    out.head(kRiff, form_data);
    out.id(kAcon);
    // Called at most once, before the header or after the frames as info_first says. The place
    // does not change the total size.
    const auto write_info = [a, &out, title, author, info_data]() {
        out.head(kList, info_data);
        out.id(kInfo);
        if (a->title != nullptr) {
            out.head(kInam, title);
            out.bytes(a->title, static_cast<std::size_t>(title));
            out.pad(title);
        }
        if (a->author != nullptr) {
            out.head(kIart, author);
            out.bytes(a->author, static_cast<std::size_t>(author));
            out.pad(author);
        }
    };
    if (with_info && a->info_first != 0) write_info();

    out.head(kAnih, kAniHeaderSize);
    // The header's first field repeats its own size; with the eight numbers after it that makes 9
    // x 4 = 36 bytes.
    out.u32(static_cast<uint32_t>(kAniHeaderSize));
    out.u32(a->frame_count);
    out.u32(a->step_count);
    out.u32(a->width);
    out.u32(a->height);
    out.u32(a->bits);
    out.u32(a->planes);
    out.u32(a->jiffies);
    // The sequence bit is set afresh from with_seq, so it agrees with whether the chunk is
    // written. Other bits pass through, and the icon bit is set whatever the record says.
    uint32_t flags = (a->flags & ~uint32_t{ICON_ANI_FLAG_SEQUENCE}) | ICON_ANI_FLAG_ICON;
    if (with_seq) flags |= ICON_ANI_FLAG_SEQUENCE;
    out.u32(flags);
    if (with_rate) {
        out.head(kRate, step_bytes);
        for (uint32_t s = 0; s < a->step_count; ++s) out.u32(a->steps[s].jiffies);
    }
    if (with_seq) {
        out.head(kSeq, step_bytes);
        for (uint32_t s = 0; s < a->step_count; ++s) out.u32(a->steps[s].frame);
    }
    out.head(kList, fram_data);
    out.id(kFram);
    // Frames go out in record order, because the step numbers in "seq " count them from 0.
    for (uint32_t f = 0; f < frames.count; ++f) {
        const FrameBytes &frame = frames.frames[f];
        out.head(kIcon, frame.size);
        out.bytes(frame.bytes, frame.size);
        out.pad(frame.size);
    }
    if (with_info && a->info_first == 0) write_info();

    *file = std::move(bytes);
    *size = static_cast<std::size_t>(total);
    return ICON_OK;
}

}  // namespace

extern "C" {

// On failure the caller sees a null pointer and size 0; on success the buffer passes to the
// caller.
int icon_ani_save_memory(IconAnimation *animation, uint8_t **data, size_t *size) {
    *data = nullptr;
    *size = 0;
    CPtr<uint8_t> bytes;
    std::size_t length = 0;
    const int status = write_animation(animation, &bytes, &length);
    if (status != ICON_OK) return status;
    *data = bytes.release();
    *size = length;
    return ICON_OK;
}

int icon_ani_save(IconAnimation *animation, const char *path) {
    CPtr<uint8_t> bytes;
    std::size_t length = 0;
    // The whole file is built in memory before path is used, so a bad record or a lack of memory
    // leaves an existing file there as it was.
    const int status = write_animation(animation, &bytes, &length);
    if (status != ICON_OK) return status;
    auto write = [&bytes, length](std::FILE *file) -> int {
        return std::fwrite(bytes.get(), 1, length, file) == length ? ICON_OK : ICON_ERR_WRITE;
    };
    return iconlib::save_replacing(path, write,
                                   iconlib::SaveFailures{ICON_ERR_OPEN, ICON_ERR_WRITE});
}

}  // extern "C"
