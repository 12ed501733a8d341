/* draw_icons FILE...: what Windows draws for icon, cursor and animated
 * cursor files, for the tests that compare it with the pictures the files
 * hold. Run under Wine, whose user32 follows the documented rules.
 *
 * Each image of an icon or cursor file is made a handle from its own block
 * (CreateIconFromResourceEx, a cursor's block after its hotspot words, as a
 * cursor resource holds it), and each step of an animated cursor is taken
 * from the cursor that LoadImage makes of the whole file. Each is drawn
 * with DrawIconEx at its own size into a 32-bit bitmap filled black, then
 * one filled white. Printed per image:
 *   IMAGE INDEX WIDTH HEIGHT HOTX HOTY
 *   BLACK RRGGBB... (every pixel, rows top first)
 *   WHITE RRGGBB...
 * after a line "FILE NAME" per file; a file or image that cannot be made a
 * handle prints "FAILED WHAT". */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

typedef HCURSOR(WINAPI *FrameInfoFn)(HCURSOR, DWORD, DWORD, DWORD *, DWORD *);

static unsigned char *read_all(const char *path, long *size) {
    FILE *f = fopen(path, "rb");
    if (f == NULL) return NULL;
    fseek(f, 0, SEEK_END);
    *size = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char *bytes = malloc(*size > 0 ? (size_t)*size : 1);
    if (bytes != NULL && fread(bytes, 1, (size_t)*size, f) != (size_t)*size) {
        free(bytes);
        bytes = NULL;
    }
    fclose(f);
    return bytes;
}

static unsigned word(const unsigned char *p) {
    return p[0] | (unsigned)p[1] << 8;
}
static unsigned long dword(const unsigned char *p) {
    return word(p) | (unsigned long)word(p + 2) << 16;
}

/* The icon's size and hotspot from its bitmaps. */
static void icon_facts(HICON icon, int *w, int *h, int *hx, int *hy) {
    ICONINFO info;
    BITMAP bm;
    *w = *h = *hx = *hy = 0;
    if (!GetIconInfo(icon, &info)) return;
    if (info.hbmColor != NULL && GetObject(info.hbmColor, sizeof bm, &bm)) {
        *w = bm.bmWidth;
        *h = bm.bmHeight;
    } else if (GetObject(info.hbmMask, sizeof bm, &bm)) {
        *w = bm.bmWidth;
        *h = bm.bmHeight / 2;
    }
    *hx = (int)info.xHotspot;
    *hy = (int)info.yHotspot;
    if (info.hbmColor != NULL) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}

static void draw(HICON icon, UINT step, int w, int h, const char *label, DWORD fill) {
    BITMAPINFO bi;
    void *bits = NULL;
    memset(&bi, 0, sizeof bi);
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(NULL);
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    printf("%s ", label);
    if (bmp == NULL) {
        printf("\n");
        DeleteDC(dc);
        return;
    }
    HGDIOBJ old = SelectObject(dc, bmp);
    DWORD *px = bits;
    for (int i = 0; i < w * h; ++i) px[i] = fill;
    DrawIconEx(dc, 0, 0, icon, w, h, step, NULL, DI_NORMAL);
    GdiFlush();
    for (int i = 0; i < w * h; ++i) printf("%06lx", (unsigned long)(px[i] & 0xFFFFFF));
    printf("\n");
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}

static void draw_both(HICON icon, UINT step, int index) {
    int w, h, hx, hy;
    icon_facts(icon, &w, &h, &hx, &hy);
    printf("IMAGE %d %d %d %d %d\n", index, w, h, hx, hy);
    if (w < 1 || h < 1) return;
    draw(icon, step, w, h, "BLACK", 0x000000);
    draw(icon, step, w, h, "WHITE", 0xFFFFFF);
}

static void draw_icon_file(const unsigned char *bytes, long size) {
    if (size < 6) {
        printf("FAILED header\n");
        return;
    }
    const BOOL is_icon = word(bytes + 2) == 1;
    const unsigned count = word(bytes + 4);
    for (unsigned k = 0; k < count && 6 + 16 * (k + 1) <= (unsigned long)size; ++k) {
        const unsigned char *e = bytes + 6 + 16 * k;
        const int w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
        const unsigned long length = dword(e + 8), at = dword(e + 12);
        if (at > (unsigned long)size || length > (unsigned long)size - at) {
            printf("FAILED image %u\n", k);
            continue;
        }
        /* A cursor resource holds the hotspot words before the block. */
        unsigned char *block = malloc(length + 4);
        if (block == NULL) return;
        unsigned long offset = 0;
        if (!is_icon) {
            memcpy(block, e + 4, 4);
            offset = 4;
        }
        memcpy(block + offset, bytes + at, length);
        HICON icon = CreateIconFromResourceEx(block, length + offset, is_icon, 0x00030000, w, h,
                                              LR_DEFAULTCOLOR);
        free(block);
        if (icon == NULL) {
            printf("FAILED image %u\n", k);
            continue;
        }
        draw_both(icon, 0, (int)k);
        DestroyIcon(icon);
    }
}

static void draw_animation(const char *path) {
    HCURSOR cursor = LoadImageA(NULL, path, IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE);
    if (cursor == NULL) {
        printf("FAILED animation\n");
        return;
    }
    FrameInfoFn frame_info =
        (FrameInfoFn)(void *)GetProcAddress(GetModuleHandleA("user32.dll"), "GetCursorFrameInfo");
    DWORD rate = 0, steps = 1;
    if (frame_info == NULL || frame_info(cursor, 0, 0, &rate, &steps) == NULL) steps = 1;
    for (DWORD s = 0; s < steps; ++s) {
        HCURSOR frame = frame_info != NULL ? frame_info(cursor, 0, s, &rate, &steps) : cursor;
        int w, h, hx, hy;
        icon_facts(frame != NULL ? frame : cursor, &w, &h, &hx, &hy);
        printf("IMAGE %lu %d %d %d %d\n", (unsigned long)s, w, h, hx, hy);
        if (w < 1 || h < 1) continue;
        draw(cursor, s, w, h, "BLACK", 0x000000);
        draw(cursor, s, w, h, "WHITE", 0xFFFFFF);
    }
    DestroyCursor(cursor);
}

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        printf("FILE %s\n", argv[i]);
        long size = 0;
        unsigned char *bytes = read_all(argv[i], &size);
        if (bytes == NULL) {
            printf("FAILED read\n");
            continue;
        }
        if (size >= 12 && memcmp(bytes, "RIFF", 4) == 0 && memcmp(bytes + 8, "ACON", 4) == 0)
            draw_animation(argv[i]);
        else
            draw_icon_file(bytes, size);
        free(bytes);
    }
    printf("END\n");
    return 0;
}
