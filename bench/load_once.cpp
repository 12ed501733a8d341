// iconlib_load_once FILE: a fresh process that loads FILE with ico_load and
// ends (the document is left to the end of the process, as the floor
// program leaves its memory). For whole-process timing beside
// iconlib_load_floor; see bench/process_compare.sh.
#include <cstdio>

#include "iconlib.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fputs("usage: iconlib_load_once FILE\n", stderr);
        return 2;
    }
    IconDocument document;
    icon_doc_init(&document, 0);
    const int status = ico_load(&document, argv[1]);
    if (status != ICON_OK) {
        std::fprintf(stderr, "iconlib_load_once: %s: status %d\n", argv[1], status);
        return 1;
    }
    return 0;
}
