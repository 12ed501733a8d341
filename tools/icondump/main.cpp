// icondump FILE: prints the field-by-field dump of an ICO or CUR file on
// standard output. Only the first argument counts; the file is not changed.
//
// A dump that does not reach its reader is a failure: a full disk, a closed
// standard output or a pipe whose reader has gone gives "Could not write the
// dump of FILE" on standard error and exit status 1.
#include <csignal>
#include <cstdio>

#include "../common/tool_banner.h"
#include "iconlib.h"

namespace {

// Flushes and closes standard output; false when anything written to it
// since the start was lost.
bool close_output() {
    bool ok = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    if (std::fclose(stdout) != 0) ok = false;
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    // A reader that goes away early (a pipe into head) must show as a write
    // error that is reported, not end the program by a signal that no one
    // sees.
    std::signal(SIGPIPE, SIG_IGN);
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
    if (!close_output()) {
        std::fprintf(stderr, "Could not write the dump of %s\n", path);
        return 1;
    }
    return 0;
}
