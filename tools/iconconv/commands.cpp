// The commands iconconv knows, in the order --help lists them. A command is a
// function in a file of its own; adding one is a row here.
#include "iconconv.hpp"

namespace iconconv {

const Command kCommands[] = {
    {"list", &run_list, "list FILE...\n  iconconv list --steps FILE.ani...",
     "one line per image: FILE INDEX KIND WIDTH HEIGHT BITS HOTSPOT_X HOTSPOT_Y BYTES STATUS"},
    {"extract", &run_extract,
     "extract [-o DIR] [-i N] FILE...\n  iconconv extract --groups [-o DIR] PROGRAM...",
     "one PNG per image: DIR/NAME-INDEX-WIDTHxHEIGHT.png; with --groups each icon\n"
     "           and cursor group of a program whole: DIR/NAME-GROUP.ico or .cur"},
    {"create", &run_create,
     "create -o OUT [--cursor] [--hotspot X,Y] [--depth auto|1|4|8|32|png] [--sizes LIST]\n"
     "           PICTURE.png|.svg...\n"
     "  iconconv create [--sizes mac|LIST] [--to icns] -o OUT.icns PICTURE...\n"
     "  iconconv create --ani [--rate J[,J...]] [--sequence F,F...] [--title T] [--author A]\n"
     "           [--hotspot X,Y] -o OUT.ani FRAME...\n"
     "  iconconv create --apng [--rate J[,J...]] [--sequence F,F...] [--size N] -o OUT.png\n"
     "           PICTURE...",
     "an icon (or cursor) file with one image per picture, or per size of LIST\n"
     "           (16,24,32,48,64,256 or default), resized from the largest picture (an\n"
     "           SVG drawn at each size); .icns: 16 to 1024 (mac) in the PNG kinds,\n"
     "           is32/s8mk, il32/l8mk and a table of contents"},
    {"show", &run_show, "show [-i N] [--frames] [--color=always|never|auto] FILE...",
     "every image as a picture in the terminal (colour on a terminal unless NO_COLOR\n"
     "           is set; plain characters otherwise)"},
    {"convert", &run_convert,
     "convert [--depth auto|1|4|8|32|png] [--to xcursor|ani|cur] [--hotspot X,Y] IN OUT\n"
     "  iconconv convert [--to apng] [--size N] IN OUT.png",
     "load, optionally change every image's kind, save as the kind OUT's extension\n"
     "           names (.ico, .cur with hotspot 0,0 unless --hotspot; not .png: see extract);\n"
     "           an animation's .png (or --to apng): an animated PNG of its steps at one size"},
    {"favicon", &run_favicon, "favicon [--background COLOUR] [--name NAME] -o DIR PICTURE",
     "a web site's icons: favicon.ico, the touch, app and maskable icons, the\n"
     "           manifest; prints the HTML <link> lines"},
    {"replace", &run_replace,
     "replace PROGRAM NAME ICONFILE [-o OUT] [--language N] [--drop-signature]",
     "put ICONFILE into a Windows program as its icon group NAME (replaced or added)"},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace iconconv
