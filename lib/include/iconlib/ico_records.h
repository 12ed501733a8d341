/* The three fixed-size header records of an ICO or CUR file, and the status
 * codes that loading, saving and every image share.
 *
 * In memory each record has exactly the fields of its on-disk form, in file
 * order and with the file's widths. The reader and writer encode them field
 * by field as little-endian bytes, so nothing here depends on the host's byte
 * order or struct packing. */
#ifndef ICONLIB_RECORDS_ICO_RECORDS_H
#define ICONLIB_RECORDS_ICO_RECORDS_H

#include <stdint.h>

#include "iconlib_decls.h"

ICONLIB_BEGIN_DECLS

/* File header, 6 bytes at offset 0 of the file. ResType is 1 for an icon
 * file and 2 for a cursor file; ResCount is the number of directory entries. */
typedef struct IconFileHeader {
    uint16_t Reserved, ResType, ResCount;
} IconFileHeader;

/* A cursor's hotspot; an icon file stores 0 in both words. */
typedef struct IconHotspot {
    uint16_t x, y;
} IconHotspot;

/* Directory entry, 16 bytes, ResCount of them from offset 6. Width and Height
 * are the picture's size (0 stands for 256 in other tools); ColourCount 0
 * stands for 256 colours. BytesInRes and Location give the image's data block. */
typedef struct IconDirEntry {
    uint8_t Width, Height, ColourCount, Reserved;
    IconHotspot hs;
    uint32_t BytesInRes, Location;
} IconDirEntry;

/* Bitmap header, 40 bytes at the start of each image's data block. biHeight
 * counts the colour plane and the mask plane together: twice the picture. */
typedef struct BitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth, biHeight;
    uint16_t biPlanes, biBitCount;
    uint32_t biCompression, biSizeImage;
    int32_t biXPelsPerMeter, biYPelsPerMeter;
    uint32_t biClrUsed, biClrImportant;
} BitmapInfoHeader;

/* Result of a load or a save, and the status member of every image.
 *   ICON_OK             load: file read (images may carry their own status);
 *                       save: written whole; image: read whole, headers agree.
 *   ICON_ERR_OPEN       name over 1024 characters, or cannot open/create.
 *   ICON_ERR_WRITE      save: a write, tell, seek, flush or close failed.
 *   ICON_ERR_READ       load: header, directory or a bitmap header cut short,
 *                       or a seek failed; image: palette or a plane cut short,
 *                       or a kept block cut short by the end of the file.
 *   ICON_ERR_FORMAT     load: bad Reserved/ResType (judged on the bytes there
 *                       are, however few: a file that stops inside a header
 *                       that could still be one is cut short), or more than
 *                       126 images.
 *   ICON_ERR_MEMORY     load: no memory for the directory or an image, or a
 *                       depth no image takes (9 to 15, 17 to 23, 25 to 31,
 *                       above 32 bits); save/image: no plane buffer.
 *   ICON_STATUS_HEAD    the status of a document's list head, never an image.
 *   ICON_WARN_HEADER    image read whole, bitmap header non-standard.
 *   ICON_WARN_PALETTE   image read whole, a palette reserved byte is not 0.
 *   ICON_ERR_EXECUTABLE load: the file starts with "MZ". */
typedef enum IconStatus {
    ICON_OK = 0,
    ICON_ERR_OPEN = 1,
    ICON_ERR_WRITE = 2,
    ICON_ERR_READ = 3,
    ICON_ERR_FORMAT = 4,
    ICON_ERR_MEMORY = 5,
    ICON_STATUS_HEAD = 6,
    ICON_WARN_HEADER = 7,
    ICON_WARN_PALETTE = 8,
    ICON_ERR_EXECUTABLE = 9
} IconStatus;

/* A short lower-case text for a status ("ok", "cannot open", "cut short",
 * ...), for messages; a value that is no status gives "unknown status".
 * Never null; the text is static. */
ICONLIB_API const char *icon_status_text(int status);

/* Bytes held exactly as a file stored them; storage from the malloc family.
 * {null, 0} holds nothing. */
typedef struct IconData {
    uint8_t *bytes;
    uint32_t size;
} IconData;

ICONLIB_END_DECLS

#endif
