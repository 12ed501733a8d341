// The commands iconconv knows, in the order --help lists them. A command is a
// function in a file of its own; adding one is a row here.
//
// The texts are laid out by main.cpp: a usage holds one synopsis per line
// (without "iconconv "), a tab where a long one goes on on the next line
// (under its first argument); a summary's lines are indented alike wherever
// it is printed. So neither text carries indentation of its own.
#include "iconconv.hpp"

namespace iconconv {

const Command kCommands[] = {
    {"list", &run_list, "list [-i N] [SELECTION] FILE...\nlist --steps FILE.ani...",
     "one line per image: FILE INDEX KIND WIDTH HEIGHT BITS HOTSPOT_X\n"
     "HOTSPOT_Y BYTES STATUS; with --steps one per step of an animated\n"
     "cursor: FILE STEP FRAME JIFFIES"},
    {"extract", &run_extract,
     "extract [-o DIR] [-i N] [SELECTION] FILE...\nextract --groups [-o DIR] PROGRAM...\n"
     "extract --frames [-o DIR] FILE.ani...",
     "one PNG per image: DIR/NAME-INDEX-WIDTHxHEIGHT.png; with --groups\n"
     "each icon and cursor group of a program whole: DIR/NAME-GROUP.ico or\n"
     ".cur; with --frames each frame of an animated cursor as it is\n"
     "stored: DIR/NAME-FRAME.cur or .ico"},
    {"create", &run_create,
     "create -o OUT [--cursor] [--hotspot X,Y]\t[--depth auto|1|4|8|32|png] [--sizes LIST]\t"
     "[--allow-large] PICTURE.png|.svg...\n"
     "create [--sizes mac|LIST] [--to icns] -o OUT.icns PICTURE...\n"
     "create --ani [--rate J[,J...]] [--sequence F,F...] [--title T]\t[--author A] "
     "[--hotspot X,Y] -o OUT.ani FRAME...\n"
     "create --apng [--rate J[,J...]] [--sequence F,F...] [--size N]\t-o OUT.png PICTURE...",
     "an icon (or cursor) file with one image per picture, or per size of\n"
     "LIST (16,24,32,48,64,256 or default), resized from the largest\n"
     "picture (an SVG drawn at each size); .icns: 16 to 1024 (mac) in the\n"
     "PNG kinds, is32/s8mk, il32/l8mk and a table of contents"},
    {"show", &run_show, "show [-i N] [--frames] [--color=always|never|auto] FILE...",
     "every image as a picture in the terminal (colour on a terminal\n"
     "unless NO_COLOR is set; plain characters otherwise)"},
    {"convert", &run_convert,
     "convert [--depth auto|1|4|8|32|png] [--to xcursor|ani|cur]\t[--hotspot X,Y] IN OUT\n"
     "convert -o DIR [--to xcursor|ani|cur|ico] [options] FILE...\n"
     "convert [--to apng] [--size N] IN OUT.png",
     "load, optionally change every image's kind, save as the kind OUT's\n"
     "extension names (.ico, .cur with hotspot 0,0 unless --hotspot; not\n"
     ".png: see extract); with -o DIR each FILE to DIR/BASE.EXT (EXT from\n"
     "--to, else FILE's own); an animation's .png (or --to apng): an\n"
     "animated PNG of its steps at one size"},
    {"favicon", &run_favicon,
     "favicon [--background COLOUR] [--name NAME] [--short-name NAME]\t"
     "[--theme-color COLOUR] [--display MODE]\t[--start-url URL] [--base PATH] -o DIR PICTURE",
     "a web site's icons: favicon.ico, the touch, app and maskable icons,\n"
     "the manifest; prints the HTML <link> lines, each href under --base"},
    {"replace", &run_replace,
     "replace [--cursor] PROGRAM NAME ICONFILE [-o OUT] [--language N]\t[--drop-signature]",
     "put ICONFILE into a Windows program as its icon group NAME (replaced\n"
     "or added; with --cursor a cursor file as its cursor group NAME)"},
    {"theme", &run_theme, "theme -o OUT [--name NAME] [--sizes LIST] SOURCE",
     "a cursor set for the other desktop: a Windows scheme (install.inf or\n"
     "its folder) as an Xcursor theme, an Xcursor theme as a Windows scheme"},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace iconconv
