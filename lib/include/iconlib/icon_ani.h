/* Animated cursors: RIFF files of form "ACON".
 *
 * An animated cursor is a RIFF form of chunks, each a 4-byte id, a 32-bit
 * little-endian size and that many bytes, padded to an even size:
 *   "anih"  the header (36 bytes): its own size, the frames, the steps,
 *           width, height, bits and planes (0 where the frames are icon
 *           files, which say it themselves), the default rate in jiffies
 *           (1/60 s) and the flags: 1 the frames are ICO/CUR files, 2 a
 *           "seq " chunk gives the order of the steps;
 *   "rate"  optional: one jiffy count per step;
 *   "seq "  optional: one frame index per step;
 *   "LIST"  of type "fram": one "icon" chunk per frame, each a whole ICO
 *           or CUR file;
 *   "LIST"  of type "INFO", optional, before "anih" or after the frames:
 *           "INAM" the title, "IART" the author, each text ending in a zero.
 * Any other chunk is skipped.
 *
 * The record is plain: a zeroed IconAnimation is an empty animation, and all
 * its storage (frame and step arrays, documents, texts, stored frame bytes)
 * comes from the C allocator and is released by icon_ani_free. */
#ifndef ICONLIB_ICON_ANI_H
#define ICONLIB_ICON_ANI_H

#include <stddef.h>
#include <stdint.h>

#include "ico_records.h"
#include "icon_document.h"
#include "iconlib_decls.h"

ICONLIB_BEGIN_DECLS

/* The anih flags. */
enum { ICON_ANI_FLAG_ICON = 1, ICON_ANI_FLAG_SEQUENCE = 2 };

/* The most frames and the most steps one animation holds (the header counts
 * them in 32 bits; no file this library reads or writes needs more, and the
 * writer's sizes stay within the 32-bit RIFF size). */
enum { ICON_ANI_MAX_FRAMES = 65535, ICON_ANI_MAX_STEPS = 65535 };

/* One step of the animation: which frame shows, and for how many jiffies
 * (1/60 s each). */
typedef struct IconAniStep {
    uint32_t frame;
    uint32_t jiffies;
} IconAniStep;

/* One frame: an ICO or CUR file.
 *   document  the frame loaded as ico_load_memory loads a file (from
 *             icon_doc_new; owned by the animation). Always set in a frame
 *             the reader made.
 *   status    ico_load_memory's result for the frame's bytes: ICON_OK, or
 *             why the frame could not be read (its document is then empty).
 *   stored    the frame's bytes as the file held them. While it is set the
 *             writer writes them back verbatim, so a frame that was not
 *             changed is saved byte for byte (and a damaged frame is kept as
 *             it was). Call icon_ani_frame_changed after editing the
 *             document, so that the writer encodes the document instead. */
typedef struct IconAniFrame {
    IconDocument *document;
    int32_t status;
    IconData stored;
} IconAniFrame;

/* An animation.
 *   frames, frame_count   every frame, in file order;
 *   steps, step_count     the order in which they show, with each step's
 *                         time; a step's frame is always below frame_count;
 *   title, author         the INFO list's texts (zero-terminated, as stored
 *                         up to their first zero byte), or null;
 *   jiffies               the header's default rate;
 *   width, height, bits, planes, flags
 *                         the header's fields as stored (the writer keeps
 *                         them, but sets ICON_ANI_FLAG_ICON, and
 *                         ICON_ANI_FLAG_SEQUENCE exactly when it writes a
 *                         "seq " chunk);
 *   rate_chunk            nonzero: the file had a "rate" chunk, and the
 *                         writer writes one even when every step has the
 *                         default rate (it always does when one differs);
 *   info_first            nonzero: the INFO list came before "anih", and the
 *                         writer puts it there (else after the frames).
 * The writer writes "seq " when flags has ICON_ANI_FLAG_SEQUENCE or the steps
 * are not frames 0, 1, 2, ... in order. */
typedef struct IconAnimation {
    IconAniFrame *frames;
    uint32_t frame_count;
    IconAniStep *steps;
    uint32_t step_count;
    char *title;
    char *author;
    uint32_t jiffies;
    uint32_t width, height, bits, planes;
    uint32_t flags;
    int32_t rate_chunk;
    int32_t info_first;
} IconAnimation;

/* Reads an animated cursor from size bytes at data into *animation, whose
 * previous contents are freed first (it must be zeroed or hold an
 * animation). The caller keeps data; nothing refers to it after the call.
 *
 * ICON_OK: the chunks are whole and agree with each other. Each frame then
 * has its own status: a frame that is not a readable icon file does not fail
 * the animation.
 * ICON_ERR_READ: the bytes end inside a chunk the animation needs (a chunk
 * whose size runs past the end, a missing fram list or "anih").
 * ICON_ERR_FORMAT: not a RIFF "ACON" form; no "anih", or one shorter than
 * 36 bytes; no frames or no steps; more frames or steps than the file holds
 * or than the limits above; a "rate" or "seq " chunk shorter than the steps;
 * a step's frame index past the frames (without "seq ", steps past the
 * frames).
 * ICON_ERR_MEMORY: storage ran out.
 * On failure *animation is empty.
 *
 * Tolerated as real files have them: a RIFF size larger than the bytes (the
 * form is taken to end with them), bytes after the form, a missing pad byte
 * after the last chunk, more icon chunks than the header counts (the extra
 * ones are skipped), chunks of unknown kind anywhere. */
ICONLIB_API int icon_ani_load_memory(IconAnimation *animation, const uint8_t *data, size_t size);

/* icon_ani_load_memory on the whole file at path. ICON_ERR_OPEN when it
 * cannot be opened or is not a file (a directory, a FIFO or a socket is
 * refused at once), ICON_ERR_READ when it cannot be read whole; files past
 * the largest RIFF form (4 GiB) are read only as far as a form can reach. */
ICONLIB_API int icon_ani_load(IconAnimation *animation, const char *path);

/* The animation as a file: in order the INFO list (when info_first), "anih"
 * (36 bytes), "rate" (see rate_chunk), "seq " (see flags), the fram list, and
 * the INFO list (when not info_first; left out when there is neither title
 * nor author). Each frame is its stored bytes while it has them, else its
 * document through ico_save_memory. A file read with its chunks in this
 * order (and no chunks of other kinds) comes back byte for byte.
 *
 * *data gets storage the caller releases with icon_bytes_free, *size its
 * length. ICON_OK; ICON_ERR_FORMAT when the record is not one a file can
 * hold (no frames or no steps, a step's frame past the frames, a frame with
 * neither stored bytes nor a document, counts past the limits); the status
 * of ico_save_memory for a frame that could not be encoded; ICON_ERR_MEMORY.
 * On failure *data is null and *size 0. The record is not changed, except
 * that encoding a frame's document refreshes its headers as ico_save does. */
ICONLIB_API int icon_ani_save_memory(IconAnimation *animation, uint8_t **data, size_t *size);

/* icon_ani_save_memory, then the bytes written to path as ico_save writes a
 * file: a new file or a regular file with one link is written beside it and
 * renamed over it once complete, so a failed save never destroys the file it
 * was replacing. Nothing is written when the animation cannot be encoded.
 * ICON_OK, ICON_ERR_OPEN, ICON_ERR_WRITE, or a status of
 * icon_ani_save_memory. */
ICONLIB_API int icon_ani_save(IconAnimation *animation, const char *path);

/* Frees everything the animation holds and leaves it empty (zeroed). Null
 * does nothing. */
ICONLIB_API void icon_ani_free(IconAnimation *animation);

/* Appends a frame holding document (from icon_doc_new), which the animation
 * then owns; no stored bytes, status ICON_OK. ICON_OK, or ICON_ERR_MEMORY or
 * ICON_ERR_FORMAT (the frame limit) with nothing changed and the document
 * still the caller's. */
ICONLIB_API int icon_ani_add_frame(IconAnimation *animation, IconDocument *document);

/* Appends a step. ICON_OK, or ICON_ERR_MEMORY or ICON_ERR_FORMAT (the step
 * limit) with nothing changed. The frame index is checked by the writer. */
ICONLIB_API int icon_ani_add_step(IconAnimation *animation, uint32_t frame, uint32_t jiffies);

/* Replaces the title or the author by a copy of text (null removes it).
 * ICON_OK, or ICON_ERR_MEMORY with the old text kept. */
ICONLIB_API int icon_ani_set_title(IconAnimation *animation, const char *text);
ICONLIB_API int icon_ani_set_author(IconAnimation *animation, const char *text);

/* Releases the frame's stored bytes, so that the next save encodes its
 * document: call it after editing a frame's document. An index past the
 * frames does nothing. */
ICONLIB_API void icon_ani_frame_changed(IconAnimation *animation, uint32_t frame);

ICONLIB_END_DECLS

#endif
