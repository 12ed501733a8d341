// icondump FILE: prints the field-by-field dump of an ICO or CUR file on
// standard output. Only the first argument counts; the file is not changed.
#include <cstdio>

#include "../common/tool_banner.h"
#include "iconlib.h"

int main(int argc, char **argv) {
    std::fputs(iconlib_tools::kBanner, stdout);
    IconDocument document;
    icon_doc_init(&document, 0);
    if (argc < 2) {
        std::fputs("No file on command line\n", stderr);
        return 1;
    }
    const char *path = argv[1];
    if (ico_load(&document, path) != ICON_OK) {
        // Whatever the reason, the reader leaves no image behind.
        std::fprintf(stderr, "Could not open %s\n", path);
        icon_doc_reset(&document, 0);
        return 1;
    }
    icon_dump(&document, stdout);
    icon_doc_reset(&document, 0);
    return 0;
}
