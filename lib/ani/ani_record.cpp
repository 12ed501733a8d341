// The animation record's lifetime and the calls that build one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "../image/file_access.hpp"
#include "ani_record.hpp"
#include "iconlib/icon_ani.h"
#include "iconlib/icon_document.h"

namespace iconlib::ani {

// On failure *size is 0 and *bytes is left as it was; the buffer is handed over only once the
// whole read has succeeded.
int read_whole_file(const char *path, CPtr<uint8_t> *bytes, std::size_t *size) noexcept {
    *size = 0;
    FilePtr file(open_for_reading(path));
    if (!file) return ICON_ERR_OPEN;
    // Clamped before the cast, so a limit wider than size_t becomes SIZE_MAX instead of being
    // truncated.
    const std::size_t limit =
        kMaxFormFile < SIZE_MAX ? static_cast<std::size_t>(kMaxFormFile) : SIZE_MAX;
    ReadBytes buffer;
    const ReadEnd end = read_rest(file.get(), nullptr, 0, limit, &buffer);
    if (end == ReadEnd::NoMemory) return ICON_ERR_MEMORY;
    if (end == ReadEnd::Failed) return ICON_ERR_READ;
    *bytes = std::move(buffer.bytes);
    *size = buffer.size;
    return ICON_OK;
}

}  // namespace iconlib::ani

namespace {

// The copy is made before the old text is freed, so running out of memory keeps the old text, and
// text may point into *field itself. A null text clears the field.
[[nodiscard]] int set_text(char **field, const char *text) {
    char *copy = nullptr;
    if (text != nullptr) {
        const std::size_t length = std::strlen(text);
        copy = static_cast<char *>(std::malloc(length + 1));
        if (copy == nullptr) return ICON_ERR_MEMORY;
        std::memcpy(copy, text, length + 1);
    }
    std::free(*field);
    *field = copy;
    return ICON_OK;
}

}  // namespace

extern "C" {

// Leaves an empty record, so a second call finds nothing to free. The record must be initialised
// beforehand, since its pointers are read here.
void icon_ani_free(IconAnimation *animation) {
    if (animation == nullptr) return;
    for (uint32_t f = 0; animation->frames != nullptr && f < animation->frame_count; ++f) {
        icon_doc_free(animation->frames[f].document);
        std::free(animation->frames[f].stored.bytes);
    }
    std::free(animation->frames);
    std::free(animation->steps);
    std::free(animation->title);
    std::free(animation->author);
    *animation = IconAnimation{};
}

// On success the record owns document and icon_ani_free releases it; on failure it stays with the
// caller.
int icon_ani_add_frame(IconAnimation *animation, IconDocument *document) {
    if (animation->frame_count >= ICON_ANI_MAX_FRAMES) return ICON_ERR_FORMAT;
    // The result goes to a local first: when realloc fails, the old array is still valid and still
    // owned by the record.
    auto *frames = static_cast<IconAniFrame *>(
        std::realloc(animation->frames, (animation->frame_count + 1) * sizeof(IconAniFrame)));
    if (frames == nullptr) return ICON_ERR_MEMORY;
    animation->frames = frames;
    frames[animation->frame_count++] = IconAniFrame{document, ICON_OK, IconData{nullptr, 0}};
    return ICON_OK;
}

// frame is stored as given, without a comparison to frame_count, so a step can precede its frame.
int icon_ani_add_step(IconAnimation *animation, uint32_t frame, uint32_t jiffies) {
    if (animation->step_count >= ICON_ANI_MAX_STEPS) return ICON_ERR_FORMAT;
    auto *steps = static_cast<IconAniStep *>(
        std::realloc(animation->steps, (animation->step_count + 1) * sizeof(IconAniStep)));
    if (steps == nullptr) return ICON_ERR_MEMORY;
    animation->steps = steps;
    steps[animation->step_count++] = IconAniStep{frame, jiffies};
    return ICON_OK;
}

int icon_ani_set_title(IconAnimation *animation, const char *text) {
    return set_text(&animation->title, text);
}

int icon_ani_set_author(IconAnimation *animation, const char *text) {
    return set_text(&animation->author, text);
}

// Call after editing a frame's document. Null bytes mean nothing is stored, unlike an empty chunk,
// for which load_frame allocates one byte.
void icon_ani_frame_changed(IconAnimation *animation, uint32_t frame) {
    if (animation->frames == nullptr || frame >= animation->frame_count) return;
    std::free(animation->frames[frame].stored.bytes);
    animation->frames[frame].stored = IconData{nullptr, 0};
}

}  // extern "C"
