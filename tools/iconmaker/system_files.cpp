// The dialogue's file operations on the real file system. A source of its
// own, so that a program that brings its own operations (a test, the fuzz
// target) does not pull these in.
#include "dialogue.h"

namespace {

Palette read_palette(void *, const char *path) {
    return palette_file_read(path);
}

int save(void *, IconDocument *document, const char *path) {
    return ico_save(document, path);
}

}  // namespace

IconmakerFiles iconmaker_system_files() {
    return {read_palette, save, nullptr};
}
