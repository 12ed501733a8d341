/* The page's binding to the library: thin C wrappers that the JavaScript
 * calls through the WebAssembly exports.
 *
 * Every editing wrapper is the one library call a native front end makes for
 * that action, with the document's own history, so the history the page
 * shows and the file it saves are exactly what the same calls give through
 * the C interface. Nothing here keeps state: the page holds the document's
 * address and passes it back. Files move as bytes through the library's
 * memory calls: the page has no file system, and the name of the user's file
 * is only ever shown. */
#include <emscripten/emscripten.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "iconlib.h"

#define WEB_EXPORT EMSCRIPTEN_KEEPALIVE

/* A PNG entry's pixels come from the page, which decodes the stream with the
 * browser's own decoder before it asks for a picture (the core library has no
 * PNG code). The page looks the stream up by its bytes and copies the RGBA
 * picture it decoded into rgba; a stream it has not decoded gives
 * ICON_ERR_FORMAT. Defined in web_library.js. */
extern int web_js_png_decode(const uint8_t *png, uint32_t size, uint8_t *rgba, int32_t width,
                             int32_t height);

static int web_png_decode(const uint8_t *png, uint32_t size, uint8_t *rgba, int32_t width,
                          int32_t height) {
    return web_js_png_decode(png, size, rgba, width, height);
}

/* The browser's deflate is asynchronous, so the page encodes a picture
 * before it asks the library for a PNG entry of it (only a save does), and
 * the codec's encode hands over that stream, copied into storage from the C
 * allocator; a picture the page has not encoded gives ICON_ERR_FORMAT.
 * Defined in web_library.js. */
extern int web_js_png_encode(const uint8_t *rgba, int32_t width, int32_t height, uint8_t **png,
                             uint32_t *size);

static int web_png_encode(const uint8_t *rgba, int32_t width, int32_t height, uint8_t **png,
                          uint32_t *size) {
    *png = NULL;
    *size = 0;
    return web_js_png_encode(rgba, width, height, png, size);
}

static const IconPngCodec web_codec = {web_png_decode, web_png_encode};

/* Step names live as long as the program (the history keeps them by address). */
static const char NAME_DELETE[] = "delete";
static const char NAME_HOTSPOT[] = "set hotspot";
static const char NAME_LINE[] = "line";
static const char NAME_RECTANGLE[] = "rectangle";
static const char NAME_PASTE[] = "paste";
static const char NAME_CUT[] = "cut";

/* ---- the document ---- */

WEB_EXPORT IconDocument *web_doc_new(int32_t res_type) {
    IconDocument *document = malloc(sizeof *document);
    if (document) icon_doc_init(document, (uint16_t)res_type);
    return document;
}

WEB_EXPORT void web_doc_free(IconDocument *document) {
    if (!document) return;
    icon_doc_clear(document);
    free(document);
}

WEB_EXPORT int web_doc_load(IconDocument *document, const uint8_t *data, uint32_t size) {
    return ico_load_memory(document, data, size);
}

/* Saves into bytes the page reads at *data (*size of them) and then releases
 * with web_bytes_free; the place of the two words is the page's. */
WEB_EXPORT int web_doc_save(IconDocument *document, uint8_t **data, uint32_t *size) {
    size_t length = 0;
    const int status = ico_save_memory(document, data, &length);
    *size = (uint32_t)length;
    return status;
}

WEB_EXPORT void web_bytes_free(uint8_t *data) {
    icon_bytes_free(data);
}

/* Exchanges what two records hold (headers, status, palette, pixels, kept
 * block); their links and indices stay. */
static void swap_contents(IconImage *a, IconImage *b) {
    IconImage held = *a;
    a->ih = b->ih;
    a->bmih = b->bmih;
    a->status = b->status;
    a->palette = b->palette;
    a->pixel = b->pixel;
    a->kept = b->kept;
    b->ih = held.ih;
    b->bmih = held.bmih;
    b->status = held.status;
    b->palette = held.palette;
    b->pixel = held.pixel;
    b->kept = held.kept;
}

/* As web_doc_save, with the true-colour images at the given places written
 * as PNG entries (a 256-pixel image that came as one is saved as one again).
 * The document itself is not changed: each such image is swapped with a PNG
 * copy of its picture for the save and back after it. */
WEB_EXPORT int web_doc_save_png(IconDocument *document, const int32_t *places, int32_t count,
                                uint8_t **data, uint32_t *size) {
    IconImage *copies[ICON_MAX_IMAGES] = {0};
    IconImage *images[ICON_MAX_IMAGES] = {0};
    int status = ICON_OK;
    *data = NULL;
    *size = 0;
    if (count < 0 || count > ICON_MAX_IMAGES) return ICON_ERR_FORMAT;
    for (int32_t i = 0; i < count && status == ICON_OK; ++i) {
        IconImage *image = document->head.next;
        for (int32_t place = places[i]; image->index != -1 && place > 0; --place)
            image = image->next;
        const IconSize picture = icon_picture_size(image);
        uint8_t *rgba = malloc((size_t)picture.width * (size_t)picture.height * 4 + 1);
        if (image->index == -1 || icon_kind(image) != ICON_KIND_RGBA || !rgba) {
            status = rgba ? ICON_ERR_FORMAT : ICON_ERR_MEMORY;
        } else if ((status = icon_render_rgba(image, rgba, &web_codec)) == ICON_OK) {
            copies[i] = icon_png_from_rgba(rgba, picture.width, picture.height, &web_codec);
            if (!copies[i]) status = ICON_ERR_MEMORY;
        }
        free(rgba);
        if (status != ICON_OK) break;
        copies[i]->ih.hs = image->ih.hs;  // a cursor's hotspot, an icon's words
        images[i] = image;
        swap_contents(image, copies[i]);
    }
    size_t length = 0;
    if (status == ICON_OK) status = ico_save_memory(document, data, &length);
    *size = (uint32_t)length;
    for (int32_t i = 0; i < count; ++i) {
        if (images[i]) swap_contents(images[i], copies[i]);
        icon_free(copies[i]);
    }
    return status;
}

WEB_EXPORT int32_t web_doc_res_type(const IconDocument *document) {
    return document->nh.ResType;
}

WEB_EXPORT int32_t web_doc_count(IconDocument *document) {
    return icon_count(&document->head);
}

/* The image at a place of the list (0 first), or null past its end. */
WEB_EXPORT IconImage *web_doc_image(IconDocument *document, int32_t place) {
    IconImage *image = document->head.next;
    while (image && image->index != -1) {
        if (place-- == 0) return image;
        image = image->next;
    }
    return NULL;
}

/* The place of an image in the list, or -1 for null, the head or a stranger. */
WEB_EXPORT int32_t web_doc_place(IconDocument *document, const IconImage *wanted) {
    int32_t place = 0;
    for (IconImage *image = document->head.next; image && image->index != -1;
         image = image->next, ++place)
        if (image == wanted) return place;
    return -1;
}

/* ---- the history ---- */

/* The undo and the redo list are each a chain of steps, the nearest first. */
static int32_t steps_count(const UndoStep *step) {
    int32_t count = 0;
    for (; step; step = step->next) ++count;
    return count;
}

static const char *steps_name(const UndoStep *step, int32_t place) {
    while (step && place-- > 0) step = step->next;
    return step && step->name ? step->name : "";
}

WEB_EXPORT int32_t web_history_count(IconDocument *document) {
    return steps_count(document->history.next);
}

/* The name of a step, 0 the newest. */
WEB_EXPORT const char *web_history_name(IconDocument *document, int32_t place) {
    return steps_name(document->history.next, place);
}

/* Undoes the newest count steps; the image to select afterwards (may be the
 * head or null). */
WEB_EXPORT IconImage *web_undo(IconDocument *document, int32_t count) {
    return undo_revert(&document->history, (uint32_t)count);
}

/* The steps that can be redone, 0 the next to redo. */
WEB_EXPORT int32_t web_redo_count(IconDocument *document) {
    return steps_count(document->history.redo);
}

WEB_EXPORT const char *web_redo_name(IconDocument *document, int32_t place) {
    return steps_name(document->history.redo, place);
}

/* Redoes the next count undone steps; the image to select afterwards. */
WEB_EXPORT IconImage *web_redo(IconDocument *document, int32_t count) {
    return undo_redo(&document->history, (uint32_t)count);
}

/* The newest step (null for none): the page compares it with the one it
 * noted at the last save to tell whether the document has unsaved changes. */
WEB_EXPORT const UndoStep *web_history_top(IconDocument *document) {
    return document->history.next;
}

/* 1 when step is still held by the history (done or undone). */
WEB_EXPORT int web_history_holds(IconDocument *document, const UndoStep *wanted) {
    for (UndoStep *step = document->history.next; step; step = step->next)
        if (step == wanted) return 1;
    for (UndoStep *step = document->history.redo; step; step = step->next)
        if (step == wanted) return 1;
    return 0;
}

/* ---- an image ---- */

WEB_EXPORT const char *web_status_text(int32_t status) {
    return icon_status_text(status);
}
WEB_EXPORT int32_t web_image_kind(const IconImage *image) {
    return icon_kind(image);
}
WEB_EXPORT int32_t web_image_status(const IconImage *image) {
    return image->status;
}
/* The bits an image has in the saved file: a palette image is written at the
 * smallest of 1, 4 and 8 bits that holds its palette, whatever its header's
 * own word says (what the file gave, or 0 for a new image); any other kind as
 * it is stored. */
WEB_EXPORT int32_t web_image_bits(const IconImage *image) {
    if (icon_kind(image) == ICON_KIND_PALETTE) return ico_palette_bits(image->palette.count);
    return icon_picture_bits(image);
}
WEB_EXPORT int32_t web_image_width(const IconImage *image) {
    return icon_picture_size(image).width;
}
WEB_EXPORT int32_t web_image_height(const IconImage *image) {
    return icon_picture_size(image).height;
}
WEB_EXPORT int32_t web_image_hotspot_x(const IconImage *image) {
    return image->ih.hs.x;
}
WEB_EXPORT int32_t web_image_hotspot_y(const IconImage *image) {
    return image->ih.hs.y;
}
WEB_EXPORT int32_t web_image_palette_count(const IconImage *image) {
    return image->palette.count;
}

/* A palette entry as the 32-bit colour the palette edit takes: blue in bits
 * 0 to 7, green 8 to 15, red 16 to 23, reserved 24 to 31. */
WEB_EXPORT uint32_t web_image_palette_colour(const IconImage *image, int32_t index) {
    const PaletteEntry entry = image->palette.entries[index];
    return (uint32_t)entry.blue | (uint32_t)entry.green << 8 | (uint32_t)entry.red << 16 |
           (uint32_t)entry.reserved << 24;
}

/* The transparent value: the complement of the entry nearest to black (-1
 * for a palette without colours). */
WEB_EXPORT int32_t web_image_transparent(const IconImage *image) {
    const PaletteEntry black = {0, 0, 0, 0};
    return ~palette_nearest(image->palette, black);
}

WEB_EXPORT int32_t web_image_pixel(const IconImage *image, int32_t x, int32_t y) {
    return image->pixel.cols[x][y];
}

/* Renders any kind into rgba (picture width x height x 4 bytes). */
WEB_EXPORT int web_image_render(const IconImage *image, uint8_t *rgba) {
    return icon_render_rgba(image, rgba, &web_codec);
}

/* A kept PNG entry's stream, for the page to decode first. */
WEB_EXPORT const uint8_t *web_image_kept_bytes(const IconImage *image) {
    return image->kept.bytes;
}
WEB_EXPORT uint32_t web_image_kept_size(const IconImage *image) {
    return image->kept.size;
}

/* ---- edits: each one library call, each one step of the history ---- */

/* The first pixel of a pencil stroke records the stroke's one step... */
WEB_EXPORT int web_draw_first(IconDocument *document, IconImage *image, int32_t x, int32_t y,
                              int32_t value) {
    return undo_draw(&document->history, image, x, y, value);
}

/* ...and every further pixel of the same stroke draws under that step. */
WEB_EXPORT int web_draw_more(IconImage *image, int32_t x, int32_t y, int32_t value) {
    return icon_draw(image, x, y, value, NULL);
}

/* The first pixel of a line (shape 0) or of a rectangle's outline (shape 1)
 * records the shape's one step, named for it; its other pixels draw under
 * that step through web_draw_more. */
WEB_EXPORT int web_shape_first(IconDocument *document, IconImage *image, int32_t shape, int32_t x,
                               int32_t y, int32_t value) {
    if (image->kept.bytes) return 0;
    const char *name = shape == 1 ? NAME_RECTANGLE : NAME_LINE;
    if (!undo_record(&document->history, image, UNDO_CHANGE, name)) return 0;
    return icon_draw(image, x, y, value, NULL);
}

WEB_EXPORT void web_flood(IconDocument *document, IconImage *image, int32_t x, int32_t y,
                          int32_t value, int eight_connected) {
    icon_flood(image, x, y, value, eight_connected, &document->history);
}

WEB_EXPORT void web_replace_colour(IconDocument *document, IconImage *image, int32_t from,
                                   int32_t to) {
    icon_replace_colour(image, from, to, &document->history);
}

WEB_EXPORT int web_palette_colour(IconDocument *document, IconImage *image, int32_t index,
                                  uint32_t colour) {
    return undo_palette_colour(&document->history, image, index, colour);
}

/* A hotspot move has no edit of its own: the change is recorded like any
 * other, then the directory words are set. */
WEB_EXPORT int web_set_hotspot(IconDocument *document, IconImage *image, int32_t x, int32_t y) {
    if (!undo_record(&document->history, image, UNDO_CHANGE, NAME_HOTSPOT)) return 0;
    image->ih.hs.x = (uint16_t)x;
    image->ih.hs.y = (uint16_t)y;
    return 1;
}

/* Transforms move a cursor's hotspot with its pixels and leave an icon's
 * directory words alone. */
static int move_hotspot(const IconDocument *document) {
    return document->nh.ResType == 2;
}

WEB_EXPORT int web_translate(IconDocument *document, IconImage *image, int32_t dx, int32_t dy) {
    return icon_translate(image, dx, dy, move_hotspot(document), &document->history);
}

WEB_EXPORT int web_reflect(IconDocument *document, IconImage *image, int mode) {
    return icon_reflect(image, mode, move_hotspot(document), &document->history);
}

WEB_EXPORT int web_rotate(IconDocument *document, IconImage *image, int32_t quarter_turns) {
    return icon_rotate(image, quarter_turns, move_hotspot(document), &document->history);
}

WEB_EXPORT int web_change_kind(IconDocument *document, IconImage *image, int32_t kind,
                               int32_t colours) {
    return icon_change_kind(image, kind, colours, &web_codec, &document->history);
}

/* Adds image after `after` (null: at the end) as one "add" step; frees the
 * image when it cannot be added. */
static int add_image(IconDocument *document, IconImage *image, IconImage *after) {
    if (!after) after = document->head.prev;
    if (undo_add(&document->history, image, after)) return 1;
    icon_free(image);
    return 0;
}

/* A new image as iconmaker makes it: width x height, a grey ramp of colours
 * entries, every pixel transparent. */
WEB_EXPORT int web_new_image(IconDocument *document, IconImage *after, int32_t width,
                             int32_t height, int32_t colours) {
    IconImage *image = icon_new(width, height, colours);
    if (!image) return 0;
    palette_grayscale(image->palette);
    const PaletteEntry black = {0, 0, 0, 0};
    pixel_matrix_fill(image->pixel, ~palette_nearest(image->palette, black));
    return add_image(document, image, after);
}

/* A new true-colour image of width x height, every pixel transparent. */
WEB_EXPORT int web_new_rgba(IconDocument *document, IconImage *after, int32_t width,
                            int32_t height) {
    IconImage *image = icon_new_rgba(width, height);
    return image ? add_image(document, image, after) : 0;
}

WEB_EXPORT int web_duplicate(IconDocument *document, IconImage *image) {
    IconImage *copy = icon_dup(image);
    if (!copy) return 0;
    if (copy->palette.count != image->palette.count || copy->pixel.width != image->pixel.width ||
        copy->pixel.height != image->pixel.height || copy->kept.size != image->kept.size) {
        icon_free(copy);
        return 0;
    }
    copy->next = copy->prev = NULL;
    return add_image(document, copy, image);
}

/* The source resampled into a new image of width x height, added after the
 * source: a palette image with the source's palette, or from a true-colour
 * source a true-colour image. */
WEB_EXPORT int web_resample_new(IconDocument *document, IconImage *source, int32_t width,
                                int32_t height) {
    const int rgba = icon_kind(source) == ICON_KIND_RGBA;
    IconImage *image =
        rgba ? icon_new_rgba(width, height) : icon_new(width, height, source->palette.count);
    if (!image) return 0;
    if (!rgba) image->palette = palette_copy_into(image->palette, source->palette);
    image->ih.hs = source->ih.hs;
    icon_resample(image, source);
    return add_image(document, image, source);
}

WEB_EXPORT int web_delete(IconDocument *document, IconImage *image) {
    return icon_delete(image, &document->history, NAME_DELETE);
}

/* ---- the selection: copy, cut and paste of a rectangle of pixels ---- */

/* The values of the w x h rectangle at (x, y), row by row from the top, into
 * values; 0 when the rectangle is not inside the image. */
WEB_EXPORT int web_copy_values(const IconImage *image, int32_t x, int32_t y, int32_t w, int32_t h,
                               int32_t *values) {
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > image->pixel.width - w ||
        y > image->pixel.height - h)
        return 0;
    for (int32_t row = 0; row < h; ++row)
        for (int32_t col = 0; col < w; ++col)
            values[row * w + col] = image->pixel.cols[x + col][y + row];
    return 1;
}

/* Writes the w x h values (row by row) with their top left at (x, y), what
 * lies outside the image cut off, under one step named name. */
static int put_values(IconDocument *document, IconImage *image, int32_t x, int32_t y, int32_t w,
                      int32_t h, const int32_t *values, const char *name) {
    if (image->kept.bytes) return 0;
    if (!undo_record(&document->history, image, UNDO_CHANGE, name)) return 0;
    for (int32_t row = 0; row < h; ++row)
        for (int32_t col = 0; col < w; ++col) {
            const int32_t px = x + col, py = y + row;
            if (px >= 0 && py >= 0 && px < image->pixel.width && py < image->pixel.height)
                icon_draw(image, px, py, values[row * w + col], NULL);
        }
    return 1;
}

/* Pastes palette values into a palette image, one "paste" step. */
WEB_EXPORT int web_paste_values(IconDocument *document, IconImage *image, int32_t x, int32_t y,
                                int32_t w, int32_t h, const int32_t *values) {
    return put_values(document, image, x, y, w, h, values, NAME_PASTE);
}

/* Clears the w x h rectangle at (x, y) to the transparent value (0 in a
 * true-colour image), one "cut" step (the page has copied it first). values
 * is scratch of w * h. */
WEB_EXPORT int web_cut_values(IconDocument *document, IconImage *image, int32_t x, int32_t y,
                              int32_t w, int32_t h, int32_t *values) {
    const PaletteEntry black = {0, 0, 0, 0};
    const int32_t transparent =
        icon_kind(image) == ICON_KIND_RGBA ? 0 : ~palette_nearest(image->palette, black);
    for (int32_t i = 0; i < w * h; ++i) values[i] = transparent;
    return put_values(document, image, x, y, w, h, values, NAME_CUT);
}

/* Pastes a picture (w x h RGBA, rows from the top) into a palette image: a
 * pixel of alpha below 128 becomes the transparent value, any other the
 * nearest entry of the palette. One "paste" step. */
WEB_EXPORT int web_paste_picture(IconDocument *document, IconImage *image, int32_t x, int32_t y,
                                 int32_t w, int32_t h, const uint8_t *rgba, int32_t *values) {
    if (icon_kind(image) != ICON_KIND_PALETTE || image->palette.count == 0) return 0;
    const PaletteEntry black = {0, 0, 0, 0};
    const int32_t transparent = ~palette_nearest(image->palette, black);
    for (int32_t i = 0; i < w * h; ++i) {
        const uint8_t *p = rgba + 4 * (size_t)i;
        const PaletteEntry colour = {p[2], p[1], p[0], 0};
        values[i] = p[3] < 128 ? transparent : palette_nearest(image->palette, colour);
    }
    return put_values(document, image, x, y, w, h, values, NAME_PASTE);
}

/* A new palette image of w x h values (row by row) with the palette of
 * `like`, added after it as one "add" step. */
WEB_EXPORT int web_new_from_values(IconDocument *document, IconImage *like, int32_t w, int32_t h,
                                   const int32_t *values) {
    IconImage *image = icon_new(w, h, like->palette.count);
    if (!image) return 0;
    image->palette = palette_copy_into(image->palette, like->palette);
    for (int32_t row = 0; row < h; ++row)
        for (int32_t col = 0; col < w; ++col) image->pixel.cols[col][row] = values[row * w + col];
    return add_image(document, image, like);
}

/* Pastes a picture into a true-colour image, blended over it: one call. */
WEB_EXPORT int web_paste_rgba(IconDocument *document, IconImage *image, int32_t x, int32_t y,
                              int32_t w, int32_t h, const uint8_t *rgba) {
    return icon_paste_rgba(image, x, y, rgba, w, h, &document->history);
}

/* A picture (w x h RGBA) as a new true-colour image after `after` (null: at
 * the end), one "add" step; a side over 256 is brought down to 256 as the
 * programs do it (the picture centred on a transparent square of its longer
 * side and resized). Gives the new image, or null. */
WEB_EXPORT IconImage *web_new_rgba_picture(IconDocument *document, IconImage *after,
                                           const uint8_t *rgba, int32_t w, int32_t h) {
    enum { SIDE = 256 };
    IconImage *image = NULL;
    if (w <= SIDE && h <= SIDE) {
        image = icon_rgba_from_rgba(rgba, w, h);
    } else {
        uint8_t *square = malloc((size_t)SIDE * SIDE * 4);
        if (square && icon_picture_resize_square(rgba, w, h, square, SIDE) == ICON_OK)
            image = icon_rgba_from_rgba(square, SIDE, SIDE);
        free(square);
    }
    if (!image) return NULL;
    return add_image(document, image, after) ? image : NULL;
}
