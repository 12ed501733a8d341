#!/usr/bin/env python3
"""Prints a PE file's headers, sections and resource leaves as pefile reads
them, in the text the resource tests print for the library's own reading:

  pe MACHINE MAGIC CHECKSUM SIZE_OF_IMAGE SIZE_OF_HEADERS SECTIONS
  section NAME VA VSIZE RAW_SIZE RAW_OFFSET
  leaf TYPE NAME LANGUAGE RVA SIZE FILE_OFFSET

in directory order, numbers in hex; a string name as "s:TEXT".
"""
import sys

import pefile


def name(entry):
    if entry.name is not None:
        return "s:" + entry.name.decode("utf-16-le") if isinstance(entry.name, bytes) \
            else "s:" + str(entry.name)
    return "%x" % entry.id


def main(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    oh = pe.OPTIONAL_HEADER
    print("pe %x %x %x %x %x %x" % (pe.FILE_HEADER.Machine, oh.Magic, oh.CheckSum,
                                    oh.SizeOfImage, oh.SizeOfHeaders,
                                    pe.FILE_HEADER.NumberOfSections))
    for s in pe.sections:
        print("section %s %x %x %x %x" % (s.Name.rstrip(b"\0").decode("latin-1"),
                                          s.VirtualAddress, s.Misc_VirtualSize,
                                          s.SizeOfRawData, s.PointerToRawData))
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for t in root.entries if root else []:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                d = lang.data.struct
                print("leaf %s %s %s %x %x %x" % (name(t), name(n), name(lang), d.OffsetToData,
                                                  d.Size, pe.get_offset_from_rva(d.OffsetToData)))


if __name__ == "__main__":
    main(sys.argv[1])
