/* The page's binding to animated cursors: thin C wrappers over the
 * library's animation calls, for web/animation.js.
 *
 * The page edits one frame at a time in its editor, as an icon file of its
 * own: it takes the frame's stored bytes (web_ani_frame_bytes), opens them
 * as a document, and gives the edited document's bytes back with
 * web_ani_set_frame. Every frame it did not give back keeps the bytes it
 * came with, so the saved animation holds them byte for byte. */
#include <emscripten/emscripten.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "iconlib.h"

#define WEB_EXPORT EMSCRIPTEN_KEEPALIVE

/* A new animation read from size bytes at data, or null; *status the
 * load's result. Released with web_ani_free. */
WEB_EXPORT IconAnimation *web_ani_load(const uint8_t *data, uint32_t size, int32_t *status) {
    IconAnimation *animation = calloc(1, sizeof *animation);
    if (animation == NULL) {
        *status = ICON_ERR_MEMORY;
        return NULL;
    }
    *status = icon_ani_load_memory(animation, data, size);
    if (*status != ICON_OK) {
        free(animation);
        return NULL;
    }
    return animation;
}

WEB_EXPORT void web_ani_free(IconAnimation *animation) {
    if (animation == NULL) return;
    icon_ani_free(animation);
    free(animation);
}

WEB_EXPORT uint32_t web_ani_frame_count(const IconAnimation *animation) {
    return animation->frame_count;
}

WEB_EXPORT uint32_t web_ani_step_count(const IconAnimation *animation) {
    return animation->step_count;
}

WEB_EXPORT uint32_t web_ani_step_frame(const IconAnimation *animation, uint32_t step) {
    return step < animation->step_count ? animation->steps[step].frame : 0;
}

WEB_EXPORT uint32_t web_ani_step_jiffies(const IconAnimation *animation, uint32_t step) {
    return step < animation->step_count ? animation->steps[step].jiffies : 0;
}

WEB_EXPORT int32_t web_ani_frame_status(const IconAnimation *animation, uint32_t frame) {
    return frame < animation->frame_count ? animation->frames[frame].status : ICON_ERR_FORMAT;
}

/* The frame's bytes as the file held them (or as last given back), and
 * their number; null and 0 for a frame past the frames. */
WEB_EXPORT const uint8_t *web_ani_frame_bytes(const IconAnimation *animation, uint32_t frame) {
    return frame < animation->frame_count ? animation->frames[frame].stored.bytes : NULL;
}

WEB_EXPORT uint32_t web_ani_frame_size(const IconAnimation *animation, uint32_t frame) {
    return frame < animation->frame_count ? animation->frames[frame].stored.size : 0;
}

/* The frame's document (owned by the animation; the page only reads it, to
 * draw the frame), or null for a frame past the frames. */
WEB_EXPORT IconDocument *web_ani_frame_document(const IconAnimation *animation, uint32_t frame) {
    return frame < animation->frame_count ? animation->frames[frame].document : NULL;
}

WEB_EXPORT const char *web_ani_title(const IconAnimation *animation) {
    return animation->title != NULL ? animation->title : "";
}

WEB_EXPORT const char *web_ani_author(const IconAnimation *animation) {
    return animation->author != NULL ? animation->author : "";
}

/* Makes size bytes at data (an icon or cursor file the editor saved) the
 * frame: its document is read from them and they are what the frame saves
 * as. ICON_OK; the load's status (the frame then unchanged); ICON_ERR_FORMAT
 * for a frame past the frames; ICON_ERR_MEMORY. */
WEB_EXPORT int web_ani_set_frame(IconAnimation *animation, uint32_t frame, const uint8_t *data,
                                 uint32_t size) {
    if (frame >= animation->frame_count) return ICON_ERR_FORMAT;
    IconDocument *document = icon_doc_new(0);
    uint8_t *stored = malloc(size > 0 ? size : 1);
    if (document == NULL || stored == NULL) {
        icon_doc_free(document);
        free(stored);
        return ICON_ERR_MEMORY;
    }
    const int status = ico_load_memory(document, data, size);
    if (status != ICON_OK) {
        icon_doc_free(document);
        free(stored);
        return status;
    }
    if (size > 0) memcpy(stored, data, size);
    IconAniFrame *target = &animation->frames[frame];
    icon_doc_free(target->document);
    free(target->stored.bytes);
    target->document = document;
    target->status = ICON_OK;
    target->stored.bytes = stored;
    target->stored.size = size;
    return ICON_OK;
}

/* Saves into bytes the page reads at *data (*size of them) and releases
 * with web_bytes_free. */
WEB_EXPORT int web_ani_save(IconAnimation *animation, uint8_t **data, uint32_t *size) {
    size_t length = 0;
    const int status = icon_ani_save_memory(animation, data, &length);
    *size = (uint32_t)length;
    return status;
}
