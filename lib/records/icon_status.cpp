#include "iconlib/ico_records.h"

namespace {
// Indexed by IconStatus; short phrases that read after "FILE: ".
constexpr const char *kStatusTexts[] = {
    "ok",                  // ICON_OK
    "cannot open",         // ICON_ERR_OPEN
    "cannot write",        // ICON_ERR_WRITE
    "cut short",           // ICON_ERR_READ
    "not an icon file",    // ICON_ERR_FORMAT
    "out of memory",       // ICON_ERR_MEMORY
    "list head",           // ICON_STATUS_HEAD
    "unusual header",      // ICON_WARN_HEADER
    "unusual palette",     // ICON_WARN_PALETTE
    "an executable file",  // ICON_ERR_EXECUTABLE
};
}  // namespace

extern "C" const char *icon_status_text(int status) {
    if (status < 0 || status >= static_cast<int>(sizeof kStatusTexts / sizeof kStatusTexts[0]))
        return "unknown status";
    return kStatusTexts[status];
}
