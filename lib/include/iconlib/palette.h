/* Palettes, nearest-colour matching and colour-count/bit-depth conversion.
 *
 * A palette holds 0 to 256 colours of 4 bytes, in the order of an ICO colour
 * table entry. The empty palette {NULL, 0} is both the palette of no colours
 * and every failure result. Storage comes from the C allocator. */
#ifndef ICONLIB_IMAGE_PALETTE_H
#define ICONLIB_IMAGE_PALETTE_H

#include <stdint.h>

#include "iconlib_decls.h"

ICONLIB_BEGIN_DECLS

typedef struct PaletteEntry {
    uint8_t blue, green, red, reserved;
} PaletteEntry;

typedef struct Palette {
    PaletteEntry *entries;
    int32_t count;
} Palette;

/* 8 bits per pixel index 256 colours: the most a palette holds. */
enum { PALETTE_MAX_COLOURS = 256 };

/* A palette of count entries, all four bytes 0; the empty palette for a count
 * of 0, below 0 or above 256, or without storage. */
ICONLIB_API Palette palette_new(int32_t count);

/* Moves the palette to storage for count entries, keeping the leading ones;
 * added entries are all 0. A count of 0 releases the storage and gives the
 * empty palette. On failure gives the empty palette and leaves the storage it
 * was given allocated and unchanged (still the caller's). */
ICONLIB_API Palette palette_resize(Palette palette, int32_t count);

/* Releases the entries (null entries do nothing). */
ICONLIB_API void palette_free(Palette palette);

/* destination resized to source's count, holding a copy of its entries. The
 * empty palette on failure, destination's storage then untouched. */
ICONLIB_API Palette palette_copy_into(Palette destination, Palette source);

/* An independent copy; the empty palette when source has no entries or
 * storage cannot be had (nothing then allocated). */
ICONLIB_API Palette palette_dup(Palette source);

/* Overwrites every entry with a grey ramp from black (entry 0) to white (the
 * last entry), reserved bytes 0; returns the same palette. */
ICONLIB_API Palette palette_grayscale(Palette palette);

/* Index of the entry nearest to colour by squared RGB distance (reserved
 * ignored); the lowest index wins a tie, the first exact match stops the
 * search. 0 for a palette without entries. */
ICONLIB_API int32_t palette_nearest(Palette palette, PaletteEntry colour);

/* Bits per pixel to index that many colours: 0 for 0 or 1 colour, else the
 * least b with 2^b >= colours (not rounded to a standard depth). */
ICONLIB_API int32_t bits_for_colours(int32_t colours);

/* 2^bits, for bits 0 to 30; 0 outside that range. */
ICONLIB_API int32_t colours_for_bits(int32_t bits);

ICONLIB_END_DECLS

#endif
