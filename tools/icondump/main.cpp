// icondump FILE: prints the field-by-field dump of an ICO or CUR file on
// standard output. Only the first argument counts; the file is not changed.
//
// A dump that does not reach its reader is a failure: a full disk, a closed
// standard output or a pipe whose reader has gone gives "Could not write the
// dump of FILE" on standard error and exit status 1.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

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

// The load of a large file first touches every page of its pixel matrices
// (33 MB for 126 images of 255 x 255) and of the file's bytes, and on a
// virtual machine each of those 10,000 page faults costs more than the
// dump's own work. The matrices are therefore taken from one heap, grown
// in one step and given transparent huge pages where the system offers them
// on request (2 MB a fault): this program's memory only; the library is
// unchanged. Where any step is refused, the heap is as usual.
void heap_in_large_pages() {
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t kHeap = 64u << 20;
    constexpr uintptr_t kLargePage = 2u << 20;
    if (mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeap)) == 0) return;
    if (mallopt(M_TOP_PAD, static_cast<int>(kHeap)) == 0) return;
    // The first allocation grows the heap by the pad; its pages are not
    // touched yet.
    void *first = std::malloc(1);
    if (first == nullptr) return;
    const auto start = (reinterpret_cast<uintptr_t>(first) + kLargePage - 1) & ~(kLargePage - 1);
    const auto end = reinterpret_cast<uintptr_t>(::sbrk(0)) & ~(kLargePage - 1);
    if (end > start)
        static_cast<void>(::madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE));
    std::free(first);
#endif
}

}  // namespace

int main(int argc, char **argv) {
    heap_in_large_pages();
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
