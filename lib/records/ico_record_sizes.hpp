// Sizes of the ICO records as they stand in a file: the 6-byte file header,
// the 16-byte directory entry and the 40-byte bitmap header. The library's
// codecs work with them; callers see the records only as the structures of
// ico_records.h.
#ifndef ICONLIB_RECORDS_ICO_RECORD_SIZES_HPP
#define ICONLIB_RECORDS_ICO_RECORD_SIZES_HPP

enum { ICO_FILE_HEADER_SIZE = 6, ICO_DIR_ENTRY_SIZE = 16, ICO_BITMAP_HEADER_SIZE = 40 };

#endif
