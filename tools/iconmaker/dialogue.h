// The iconmaker dialogue, driven from any pair of streams.
//
// It asks for the width, height and palette of one icon at a time, builds
// each as a blank image whose every pixel is transparent, and at the end saves
// all of them as one ICO file under a typed name. Files are reached only
// through the operations it is given, so a test or a fuzz target can confine
// or replace them.
#ifndef ICONLIB_TOOLS_ICONMAKER_DIALOGUE_H
#define ICONLIB_TOOLS_ICONMAKER_DIALOGUE_H

#include <cstdio>

#include "iconlib.h"

// The file operations of the dialogue; context is passed back to each.
struct IconmakerFiles {
    // The palette of the palette file at path, owned by the caller; a palette
    // without colours means the file cannot be used.
    Palette (*read_palette)(void *context, const char *path);
    // Saves the document as an ICO file at path; an IconStatus.
    int (*save)(void *context, IconDocument *document, const char *path);
    void *context;
};

// palette_file_read and ico_save on the real file system.
IconmakerFiles iconmaker_system_files();

// Runs the whole dialogue: the banner, the icons, the save. Reads answers
// from in and writes every prompt and message to out. Returns the exit
// status: 0 when the file was saved; 1 when the save failed ("Could not
// save" printed) or the input ended before a file name was read (nothing is
// saved then).
int iconmaker_dialogue(std::FILE *in, std::FILE *out, const IconmakerFiles &files);

#endif
