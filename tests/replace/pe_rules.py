"""The rules the Windows loader holds a PE image to before it maps it,
checked on the bytes alone (no peer, no part of the library): the same rules
as tests/support/pe_rules.hpp, for the Python tests.

    faults(data) -> list of str      every rule broken; [] when it loads
    checksum_fault(data) -> str      "" when CheckSum is 0 or right

The loader maps the headers and then each section at its VirtualAddress, one
after the other with no gap, and refuses an image that breaks any of:
  - SectionAlignment and FileAlignment are powers of two, FileAlignment at
    most SectionAlignment; below a page (4096) both are equal and every
    section's file offset is its address; else FileAlignment is 512 to 64K;
  - SizeOfHeaders is a multiple of FileAlignment, holds the section table and
    ends before the first section's raw data;
  - the first section starts at SizeOfHeaders rounded up to SectionAlignment,
    each other one where the one before it ends (its VirtualAddress plus its
    VirtualSize, or SizeOfRawData where VirtualSize is 0, rounded up);
  - SizeOfImage is where the last section ends, so rounded;
  - each section's raw data starts at a multiple of FileAlignment, is a
    multiple of it long, and lies inside the file;
  - each data directory lies whole inside one section's range or the headers
    (the security directory, a file offset, inside the file).
The checksum is checked apart: the loader checks it only for drivers and boot
images, and Wine's own programs carry stale ones.

    pe_rules.py FILE...   prints each file's faults; exits 1 when any has one
"""
import struct
import sys


def _round_up(value, to):
    return (value + to - 1) // to * to


def _power_of_two(v):
    return v != 0 and v & (v - 1) == 0


def faults(data):
    found = []
    if len(data) < 0x40 or data[:2] != b"MZ":
        return ["no MZ header"]
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if pe + 24 > len(data) or data[pe:pe + 4] != b"PE\0\0":
        return ["no PE header"]
    sections, = struct.unpack_from("<H", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    opt = pe + 24
    if opt + optional_size > len(data) or optional_size < 2:
        return ["optional header cut short"]
    magic, = struct.unpack_from("<H", data, opt)
    if magic not in (0x10B, 0x20B):
        return ["unknown optional header magic %#x" % magic]
    plus = magic == 0x20B
    directories_at = opt + (112 if plus else 96)
    if optional_size < (112 if plus else 96):
        return ["optional header too small"]
    section_alignment, file_alignment = struct.unpack_from("<II", data, opt + 32)
    size_of_image, size_of_headers = struct.unpack_from("<II", data, opt + 56)
    directory_count, = struct.unpack_from("<I", data, opt + (108 if plus else 92))
    table = opt + optional_size
    if table + 40 * sections > len(data):
        return ["section table past the end of the file"]
    if not _power_of_two(section_alignment) or not _power_of_two(file_alignment):
        return ["SectionAlignment %#x or FileAlignment %#x not a power of two"
                % (section_alignment, file_alignment)]
    low = section_alignment < 4096
    if file_alignment > section_alignment:
        found.append("FileAlignment %#x above SectionAlignment" % file_alignment)
    elif low and file_alignment != section_alignment:
        found.append("SectionAlignment below a page but FileAlignment differs")
    elif not low and not 512 <= file_alignment <= 65536:
        found.append("FileAlignment %#x outside 512 to 64K" % file_alignment)
    if size_of_headers % file_alignment:
        found.append("SizeOfHeaders %#x not a multiple of FileAlignment" % size_of_headers)
    if size_of_headers < table + 40 * sections:
        found.append("SizeOfHeaders ends inside the section table")

    ranges = []
    expected = _round_up(size_of_headers, section_alignment)
    for i in range(sections):
        s = table + 40 * i
        name = "section %d %s" % (i, data[s:s + 8].split(b"\0")[0].decode("latin-1"))
        virtual_size, address, raw_size, raw_offset = struct.unpack_from("<IIII", data, s + 8)
        span = virtual_size or raw_size
        if address != expected:
            found.append("%s at %#x, where the one before it ends at %#x" % (name, address, expected))
        expected = _round_up(address + span, section_alignment)
        ranges.append((address, address + span))
        if raw_size == 0:
            continue
        if raw_offset % file_alignment:
            found.append("%s raw data at %#x, not a multiple of FileAlignment" % (name, raw_offset))
        if raw_size % file_alignment:
            found.append("%s SizeOfRawData %#x not a multiple of FileAlignment" % (name, raw_size))
        if raw_offset + raw_size > len(data):
            found.append("%s raw data %#x + %#x past the end of the file (%#x)"
                         % (name, raw_offset, raw_size, len(data)))
        if raw_offset < size_of_headers:
            found.append("%s raw data inside the headers" % name)
        if low and raw_offset != address:
            found.append("%s below a page of alignment but stored away from its address" % name)
    if size_of_image != expected:
        found.append("SizeOfImage %#x, the last section ends at %#x" % (size_of_image, expected))

    present = min(directory_count, (opt + optional_size - directories_at) // 8)
    for d in range(present):
        rva, length = struct.unpack_from("<II", data, directories_at + 8 * d)
        if length == 0:
            continue
        if d == 4:  # the certificate table: a file offset
            if rva + length > len(data):
                found.append("data directory 4 past the end of the file")
            continue
        inside = rva + length <= size_of_headers or any(
            begin <= rva and rva + length <= end for begin, end in ranges)
        if not inside:
            found.append("data directory %d %#x + %#x not inside one section" % (d, rva, length))
    return found


def checksum_fault(data):
    if len(data) < 0x40:
        return "no MZ header"
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    field = pe + 24 + 64
    if field + 4 > len(data):
        return "no optional header"
    stored, = struct.unpack_from("<I", data, field)
    if stored == 0:
        return ""
    total = 0
    padded = data + b"\0" if len(data) % 2 else data
    for i, (word,) in enumerate(struct.iter_unpack("<H", padded)):
        if field <= 2 * i < field + 4:
            continue
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    total = ((total & 0xFFFF) + (total >> 16)) + len(data)
    return "" if total == stored else "CheckSum %#x, the image sums to %#x" % (stored, total)


def main():
    bad = 0
    for path in sys.argv[1:]:
        found = faults(open(path, "rb").read())
        for f in found:
            print("%s: %s" % (path, f))
        bad += bool(found)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
