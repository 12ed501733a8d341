/* The native side of the browser page's tests: what the page must give, made
 * with the same library through its C interface.
 *
 *   web_reference render FILE OUTDIR
 *       loads FILE and writes icon_render_rgba of every image to OUTDIR/N.rgba
 *       (N counting from 0 in list order); prints one line per image:
 *       "N WIDTH HEIGHT RENDER_STATUS".
 *   web_reference edit FILE SCRIPT EDITED PLAIN
 *       loads FILE and saves it untouched to PLAIN, then applies SCRIPT to the
 *       loaded document and saves it to EDITED.
 *
 * The script is the one the browser test plays through the page, a line per
 * action (see tests/web/edit_sequence.txt). A pencil stroke is one undo step:
 * the first pixel through undo_draw, every further pixel crossed through
 * icon_draw without a history, as the page draws it. A line, a rectangle's
 * outline, a paste and a cut record one change named for them and then draw
 * their pixels without a history; a paste as a new image is one addition. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "iconlib.h"

/* PNG entries render through the project's PNG library where the build has
 * it; otherwise straight through libspng as that library drives it (8-bit
 * RGBA, tRNS applied), or not at all. */
#if defined(ICONLIB_WEB_PNG)
#include "iconlib_png.h"
#define PNG_CODEC icon_png_codec()
#elif defined(ICONLIB_WEB_SPNG)
#include <spng.h>

static int spng_decode(const uint8_t *png, uint32_t size, uint8_t *rgba, int32_t width,
                       int32_t height) {
    spng_ctx *ctx = spng_ctx_new(0);
    size_t needed = 0;
    int e = ctx ? spng_set_png_buffer(ctx, png, size) : 1;
    if (e == 0) e = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &needed);
    if (e == 0 && needed != (size_t)width * (size_t)height * 4) e = 1;
    if (e == 0) e = spng_decode_image(ctx, rgba, needed, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    spng_ctx_free(ctx);
    return e == 0 ? ICON_OK : ICON_ERR_FORMAT;
}

static const IconPngCodec spng_codec = {spng_decode, NULL};
#define PNG_CODEC (&spng_codec)
#else
#define PNG_CODEC NULL
#endif

static int fail(const char *what, const char *name) {
    fprintf(stderr, "web_reference: %s: %s\n", name, what);
    return 1;
}

static IconImage *nth_image(IconDocument *document, int place) {
    IconImage *image = document->head.next;
    while (image != &document->head && place-- > 0) image = image->next;
    return image == &document->head ? NULL : image;
}

static int render(const char *path, const char *outdir) {
    IconDocument document;
    icon_doc_init(&document, 1);
    int status = ico_load(&document, path);
    if (status != ICON_OK) {
        icon_doc_reset(&document, 0);
        return fail(icon_status_text(status), path);
    }
    int place = 0;
    for (IconImage *image = document.head.next; image != &document.head;
         image = image->next, ++place) {
        IconSize size = icon_picture_size(image);
        size_t bytes = (size_t)size.width * (size_t)size.height * 4;
        uint8_t *rgba = calloc(bytes ? bytes : 1, 1);
        if (!rgba) return fail("out of memory", path);
        int result = bytes ? icon_render_rgba(image, rgba, PNG_CODEC) : ICON_ERR_FORMAT;
        char name[4096];
        snprintf(name, sizeof name, "%s/%d.rgba", outdir, place);
        FILE *out = fopen(name, "wb");
        if (!out || fwrite(rgba, 1, bytes, out) != bytes || fclose(out) != 0)
            return fail("cannot write", name);
        free(rgba);
        printf("%d %d %d %d\n", place, size.width, size.height, result);
    }
    icon_doc_reset(&document, 0);
    return 0;
}

/* A script's pixel value: a palette index, or "t" for the image's
 * transparent value. */
static int32_t value_of(const char *word, const IconImage *image) {
    if (strcmp(word, "t") == 0) {
        const PaletteEntry black = {0, 0, 0, 0};
        return ~palette_nearest(image->palette, black);
    }
    return (int32_t)strtol(word, NULL, 10);
}

/* Every pixel of the straight line from (x0, y0) to (x1, y1) after the first,
 * drawn without a step of its own. */
static void draw_line(IconImage *image, int x0, int y0, int x1, int y1, int32_t value) {
    int dx = abs(x1 - x0), dy = -abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    while (x0 != x1 || y0 != y1) {
        int e2 = 2 * error;
        if (e2 >= dy) {
            error += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            error += dx;
            y0 += sy;
        }
        icon_draw(image, x0, y0, value, NULL);
    }
}

/* The outline of the rectangle with corners (x0, y0) and (x1, y1), one step. */
static int draw_rectangle(UndoStep *history, IconImage *image, int x0, int y0, int x1, int y1,
                          int32_t value) {
    int x = x0 < x1 ? x0 : x1, y = y0 < y1 ? y0 : y1;
    int w = abs(x1 - x0) + 1, h = abs(y1 - y0) + 1;
    if (!undo_record(history, image, UNDO_CHANGE, "rectangle")) return 0;
    for (int i = 0; i < w; ++i) {
        icon_draw(image, x + i, y, value, NULL);
        icon_draw(image, x + i, y + h - 1, value, NULL);
    }
    for (int j = 1; j < h - 1; ++j) {
        icon_draw(image, x, y + j, value, NULL);
        icon_draw(image, x + w - 1, y + j, value, NULL);
    }
    return 1;
}

/* The last copied rectangle of values, row by row from the top. */
typedef struct Clip {
    int w, h;
    int32_t values[256 * 256];
} Clip;

static int copy_rectangle(const IconImage *image, int x, int y, int w, int h, Clip *clip) {
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > image->pixel.width ||
        y + h > image->pixel.height)
        return 0;
    clip->w = w;
    clip->h = h;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            clip->values[row * w + col] = image->pixel.cols[x + col][y + row];
    return 1;
}

/* One change named name, then the values with their top left at (x, y),
 * what lies outside cut off. */
static int put_rectangle(UndoStep *history, IconImage *image, int x, int y, const Clip *clip,
                         const char *name) {
    if (!undo_record(history, image, UNDO_CHANGE, name)) return 0;
    for (int row = 0; row < clip->h; ++row)
        for (int col = 0; col < clip->w; ++col) {
            int px = x + col, py = y + row;
            if (px >= 0 && py >= 0 && px < image->pixel.width && py < image->pixel.height)
                icon_draw(image, px, py, clip->values[row * clip->w + col], NULL);
        }
    return 1;
}

static int play(IconDocument *document, FILE *script) {
    static Clip clip, blank;
    char line[4096];
    IconImage *image = nth_image(document, 0);
    UndoStep *history = &document->history;
    int move_hotspot = document->nh.ResType == 2;
    while (fgets(line, sizeof line, script)) {
        char *words[256];
        int count = 0;
        for (char *word = strtok(line, " \t\r\n"); word && count < 256;
             word = strtok(NULL, " \t\r\n"))
            words[count++] = word;
        if (count == 0 || words[0][0] == '#') continue;
        const char *verb = words[0];
        if (!image && strcmp(verb, "select") != 0) return 0;
        if (strcmp(verb, "select") == 0 && count == 2) {
            image = nth_image(document, atoi(words[1]));
        } else if (strcmp(verb, "stroke") == 0 && count >= 4 && count % 2 == 0) {
            int32_t value = value_of(words[1], image);
            int x = atoi(words[2]), y = atoi(words[3]);
            if (!undo_draw(history, image, x, y, value)) return 0;
            for (int i = 4; i + 1 < count; i += 2) {
                int nx = atoi(words[i]), ny = atoi(words[i + 1]);
                draw_line(image, x, y, nx, ny, value);
                x = nx;
                y = ny;
            }
        } else if ((strcmp(verb, "fill4") == 0 || strcmp(verb, "fill8") == 0) && count == 4) {
            icon_flood(image, atoi(words[1]), atoi(words[2]), value_of(words[3], image),
                       verb[4] == '8', history);
        } else if (strcmp(verb, "replace") == 0 && count == 4) {
            int32_t from = image->pixel.cols[atoi(words[1])][atoi(words[2])];
            icon_replace_colour(image, from, value_of(words[3], image), history);
        } else if (strcmp(verb, "colour") == 0 && count == 3) {
            uint32_t colour = (uint32_t)strtoul(words[2], NULL, 16);
            if (!undo_palette_colour(history, image, atoi(words[1]), colour)) return 0;
        } else if (strcmp(verb, "rotate") == 0 && count == 2) {
            if (!icon_rotate(image, atoi(words[1]), move_hotspot, history)) return 0;
        } else if (strcmp(verb, "reflect") == 0 && count == 2) {
            if (!icon_reflect(image, atoi(words[1]), move_hotspot, history)) return 0;
        } else if (strcmp(verb, "line") == 0 && count == 6) {
            int x = atoi(words[2]), y = atoi(words[3]);
            if (!undo_record(history, image, UNDO_CHANGE, "line")) return 0;
            icon_draw(image, x, y, value_of(words[1], image), NULL);
            draw_line(image, x, y, atoi(words[4]), atoi(words[5]), value_of(words[1], image));
        } else if (strcmp(verb, "rect") == 0 && count == 6) {
            if (!draw_rectangle(history, image, atoi(words[2]), atoi(words[3]), atoi(words[4]),
                                atoi(words[5]), value_of(words[1], image)))
                return 0;
        } else if (strcmp(verb, "copy") == 0 && count == 5) {
            if (!copy_rectangle(image, atoi(words[1]), atoi(words[2]), atoi(words[3]),
                                atoi(words[4]), &clip))
                return 0;
        } else if (strcmp(verb, "cut") == 0 && count == 5) {
            int x = atoi(words[1]), y = atoi(words[2]);
            if (!copy_rectangle(image, x, y, atoi(words[3]), atoi(words[4]), &clip)) return 0;
            blank.w = clip.w;
            blank.h = clip.h;
            for (int i = 0; i < clip.w * clip.h; ++i) blank.values[i] = value_of("t", image);
            if (!put_rectangle(history, image, x, y, &blank, "cut")) return 0;
        } else if (strcmp(verb, "paste") == 0 && count == 3) {
            if (!put_rectangle(history, image, atoi(words[1]), atoi(words[2]), &clip, "paste"))
                return 0;
        } else if (strcmp(verb, "pastenew") == 0 && count == 1) {
            IconImage *made = icon_new(clip.w, clip.h, image->palette.count);
            if (!made) return 0;
            made->palette = palette_copy_into(made->palette, image->palette);
            for (int row = 0; row < clip.h; ++row)
                for (int col = 0; col < clip.w; ++col)
                    made->pixel.cols[col][row] = clip.values[row * clip.w + col];
            if (!undo_add(history, made, image)) {
                icon_free(made);
                return 0;
            }
            image = made;
        } else if (strcmp(verb, "translate") == 0 && count == 3) {
            if (!icon_translate(image, atoi(words[1]), atoi(words[2]), move_hotspot, history))
                return 0;
        } else {
            return 0;
        }
    }
    return 1;
}

static int edit(const char *path, const char *script_path, const char *edited, const char *plain) {
    IconDocument document;
    icon_doc_init(&document, 1);
    int status = ico_load(&document, path);
    if (status == ICON_OK) status = ico_save(&document, plain);
    if (status != ICON_OK) {
        icon_doc_reset(&document, 0);
        return fail(icon_status_text(status), path);
    }
    FILE *script = fopen(script_path, "r");
    if (!script) return fail("cannot open", script_path);
    int played = play(&document, script);
    fclose(script);
    if (!played) return fail("a step of the script failed", script_path);
    status = ico_save(&document, edited);
    icon_doc_reset(&document, 0);
    return status == ICON_OK ? 0 : fail(icon_status_text(status), edited);
}

int main(int argc, char **argv) {
    if (argc == 4 && strcmp(argv[1], "render") == 0) return render(argv[2], argv[3]);
    if (argc == 6 && strcmp(argv[1], "edit") == 0) return edit(argv[2], argv[3], argv[4], argv[5]);
    fprintf(stderr,
            "usage: web_reference render FILE OUTDIR\n"
            "       web_reference edit FILE SCRIPT EDITED PLAIN\n");
    return 2;
}
